// The element table: well-known masses and radii, lookups by symbol and by
// atomic number, and the isotopes labelled molecules use.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "makemodel/elements.h"

namespace {

using qv::mm::findElement;
using qv::mm::isotopeMass;

// Checks fifteen elements against reference values. Each is looked up by symbol, then its number,
// symbol, mass and covalent radius are compared, and the lookup by number must return the same
// entry.
TEST(Elements, WellKnownMassesAndRadii) {
    struct Case {
        const char* symbol;
        int Z;
        double mass;
        double radius;
    };
    const Case cases[] = {
        {"H", 1, 1.00782503, 0.31},    {"C", 6, 12.0, 0.76},          {"N", 7, 14.003074004, 0.71},
        {"O", 8, 15.99491462, 0.66},   {"F", 9, 18.99840316, 0.57},   {"Si", 14, 27.97692653, 1.11},
        {"P", 15, 30.97376200, 1.07},  {"S", 16, 31.97207117, 1.05},  {"Cl", 17, 34.96885268, 1.02},
        {"Fe", 26, 55.93493633, 1.32}, {"Br", 35, 78.9183376, 1.20},  {"I", 53, 126.9044719, 1.39},
        {"Xe", 54, 131.90415509, 1.40}, {"Pb", 82, 207.9766525, 1.46}, {"Rn", 86, 222.0175782, 1.50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const qv::mm::Element* e = findElement(c.symbol);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Z, c.Z);
        EXPECT_EQ(e->symbol, c.symbol);
        // Masses get an absolute tolerance of 5e-9. Radii must equal the listed doubles to within
        // a few ulps.
        EXPECT_NEAR(e->mass, c.mass, 5e-9);
        EXPECT_DOUBLE_EQ(e->covalentRadius, c.radius);
        // Pointer equality: the symbol and number lookups must resolve to one table entry.
        EXPECT_EQ(findElement(c.Z), e);
    }
}

// Every entry: found by its number and by its symbol in any case, symbols
// unique, the listed isotope's mass number equal to the mass rounded (so the
// table's columns are not shifted against each other), radii plausible.
TEST(Elements, WholeTableIsConsistent) {
    // Holds the symbols seen so far, so a failed insert below marks a duplicate symbol.
    std::set<std::string> symbols;
    for (int Z = 1; Z <= qv::mm::kLastElement; ++Z) {
        SCOPED_TRACE(Z);
        const qv::mm::Element* e = findElement(Z);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Z, Z);
        EXPECT_TRUE(symbols.insert(std::string(e->symbol)).second);
        std::string upper(e->symbol), lower(e->symbol);
        // Converting to unsigned char before toupper/tolower keeps negative char values out of
        // their domain.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(findElement(upper), e);
        EXPECT_EQ(findElement(lower), e);
        // For carbon, 12.0 rounds to A = 12, and isotopeMass(6, 12) must give exactly 12.0. If the
        // mass column were shifted by a row, the rounded A would not be an isotope listed for that
        // Z.
        const int A = static_cast<int>(std::lround(e->mass));
        EXPECT_LT(std::fabs(e->mass - A), 0.1);
        ASSERT_TRUE(isotopeMass(Z, A).has_value());
        EXPECT_EQ(*isotopeMass(Z, A), e->mass);
        EXPECT_GT(e->covalentRadius, 0.25);
        EXPECT_LT(e->covalentRadius, 2.5);
    }
}

TEST(Elements, UnknownSymbolsAndNumbers) {
    // Empty input, padded symbols, digits, unassigned placeholder names and the shorthands D and T
    // all count as unknown.
    for (const char* s : {"", "X", "Xx", "D", "T", "C1", "Uue", " C", "C ", "Uuo"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(findElement(s), nullptr);
    }
    // Numbers just outside the valid range on both sides (0 and kLastElement + 1) also give null.
    for (int Z : {-1, 0, qv::mm::kLastElement + 1, 1000}) EXPECT_EQ(findElement(Z), nullptr);
}

TEST(Elements, Isotopes) {
    struct Case {
        int Z, A;
        double mass;
    };
    const Case cases[] = {
        {1, 1, 1.00782503},    {1, 2, 2.01410178},    {1, 3, 3.01604928},    {5, 10, 10.01293695},
        {5, 11, 11.00930536},  {6, 12, 12.0},         {6, 13, 13.00335484},  {7, 14, 14.003074004},
        {7, 15, 15.00010890},  {8, 17, 16.99913176},  {8, 18, 17.99915961},  {14, 29, 28.97649466},
        {14, 30, 29.97377014}, {16, 33, 32.97145891}, {16, 34, 33.96786700}, {17, 35, 34.96885268},
        {17, 37, 36.96590260}, {35, 79, 78.9183376},  {35, 81, 80.9162897},
    };
    for (const Case& c : cases) {
        // Traces in isotope notation, e.g. "13C" for Z = 6, A = 13. This needs findElement(c.Z) to
        // be non-null for every case.
        SCOPED_TRACE(std::to_string(c.A) + std::string(findElement(c.Z)->symbol));
        ASSERT_TRUE(isotopeMass(c.Z, c.A).has_value());
        EXPECT_NEAR(*isotopeMass(c.Z, c.A), c.mass, 5e-9);
    }
    // An unlisted mass number or an invalid Z gives an empty optional, not a mass.
    EXPECT_FALSE(isotopeMass(6, 99).has_value());
    EXPECT_FALSE(isotopeMass(1, 4).has_value());
    EXPECT_FALSE(isotopeMass(0, 1).has_value());
    EXPECT_FALSE(isotopeMass(qv::mm::kLastElement + 1, 222).has_value());
}

}  // namespace
