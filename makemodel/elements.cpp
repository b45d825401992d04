#include "makemodel/elements.h"

#include <array>
#include <cstddef>

namespace qv::mm {
namespace {

// Masses: the atomic masses of the 2016 Atomic Mass Evaluation (Wang et al.,
// Chinese Physics C 41, 030003, 2017) as listed in the NIST table "Atomic
// Weights and Isotopic Compositions for All Elements" (Coursey et al.), for the
// isotope of highest natural abundance in the IUPAC table of isotopic
// compositions (Meija et al., Pure Appl. Chem. 88, 293, 2016). Elements without
// a stable isotope take their longest-lived or customary isotope: 98Tc, 145Pm,
// 209Po, 210At, 222Rn.
//
// Covalent radii: single-bond radii of Cordero et al., "Covalent radii
// revisited", Dalton Trans. 2008, 2832-2838 (carbon sp3; Mn, Fe and Co low
// spin).
constexpr std::array<Element, kLastElement> kElements = {{
    {1, "H", 1.00782503223, 0.31},       {2, "He", 4.00260325413, 0.28},
    {3, "Li", 7.0160034366, 1.28},       {4, "Be", 9.012183065, 0.96},
    {5, "B", 11.00930536, 0.84},         {6, "C", 12.0, 0.76},
    {7, "N", 14.00307400443, 0.71},      {8, "O", 15.99491461957, 0.66},
    {9, "F", 18.99840316273, 0.57},      {10, "Ne", 19.9924401762, 0.58},
    {11, "Na", 22.9897692820, 1.66},     {12, "Mg", 23.985041697, 1.41},
    {13, "Al", 26.98153853, 1.21},       {14, "Si", 27.97692653465, 1.11},
    {15, "P", 30.97376199842, 1.07},     {16, "S", 31.9720711744, 1.05},
    {17, "Cl", 34.968852682, 1.02},      {18, "Ar", 39.9623831237, 1.06},
    {19, "K", 38.9637064864, 2.03},      {20, "Ca", 39.962590863, 1.76},
    {21, "Sc", 44.95590828, 1.70},       {22, "Ti", 47.94794198, 1.60},
    {23, "V", 50.94395704, 1.53},        {24, "Cr", 51.94050623, 1.39},
    {25, "Mn", 54.93804391, 1.39},       {26, "Fe", 55.93493633, 1.32},
    {27, "Co", 58.93319429, 1.26},       {28, "Ni", 57.93534241, 1.24},
    {29, "Cu", 62.92959772, 1.32},       {30, "Zn", 63.92914201, 1.22},
    {31, "Ga", 68.9255735, 1.22},        {32, "Ge", 73.921177761, 1.20},
    {33, "As", 74.92159457, 1.19},       {34, "Se", 79.9165218, 1.20},
    {35, "Br", 78.9183376, 1.20},        {36, "Kr", 83.9114977282, 1.16},
    {37, "Rb", 84.9117897379, 2.20},     {38, "Sr", 87.9056125, 1.95},
    {39, "Y", 88.9058403, 1.90},         {40, "Zr", 89.9046977, 1.75},
    {41, "Nb", 92.9063730, 1.64},        {42, "Mo", 97.90540482, 1.54},
    {43, "Tc", 97.9072124, 1.47},        {44, "Ru", 101.9043441, 1.46},
    {45, "Rh", 102.9054980, 1.42},       {46, "Pd", 105.9034804, 1.39},
    {47, "Ag", 106.9050916, 1.45},       {48, "Cd", 113.90336509, 1.44},
    {49, "In", 114.903878776, 1.42},     {50, "Sn", 119.90220163, 1.39},
    {51, "Sb", 120.9038120, 1.39},       {52, "Te", 129.906222748, 1.38},
    {53, "I", 126.9044719, 1.39},        {54, "Xe", 131.9041550856, 1.40},
    {55, "Cs", 132.9054519610, 2.44},    {56, "Ba", 137.90524700, 2.15},
    {57, "La", 138.9063563, 2.07},       {58, "Ce", 139.9054431, 2.04},
    {59, "Pr", 140.9076576, 2.03},       {60, "Nd", 141.9077290, 2.01},
    {61, "Pm", 144.9127559, 1.99},       {62, "Sm", 151.9197397, 1.98},
    {63, "Eu", 152.9212380, 1.98},       {64, "Gd", 157.9241123, 1.96},
    {65, "Tb", 158.9253547, 1.94},       {66, "Dy", 163.9291819, 1.92},
    {67, "Ho", 164.9303288, 1.92},       {68, "Er", 165.9302995, 1.89},
    {69, "Tm", 168.9342179, 1.90},       {70, "Yb", 173.9388664, 1.87},
    {71, "Lu", 174.9407752, 1.87},       {72, "Hf", 179.9465570, 1.75},
    {73, "Ta", 180.9479958, 1.70},       {74, "W", 183.95093092, 1.62},
    {75, "Re", 186.9557501, 1.51},       {76, "Os", 191.9614770, 1.44},
    {77, "Ir", 192.9629216, 1.41},       {78, "Pt", 194.9647917, 1.36},
    {79, "Au", 196.96656879, 1.36},      {80, "Hg", 201.97064340, 1.32},
    {81, "Tl", 204.9744278, 1.45},       {82, "Pb", 207.9766525, 1.46},
    {83, "Bi", 208.9803991, 1.48},       {84, "Po", 208.9824308, 1.40},
    {85, "At", 209.9871479, 1.50},       {86, "Rn", 222.0175782, 1.50},
}};

// The mass number of each element's isotope in kElements, in the same order.
constexpr std::array<int, kLastElement> kMainMassNumber = {
    1,   4,   7,   9,   11,  12,  14,  16,  19,  20,  23,  24,  27,  28,  31,  32,  35,  40,  39,  40,  45,  48,
    51,  52,  55,  56,  59,  58,  63,  64,  69,  74,  75,  80,  79,  84,  85,  88,  89,  90,  93,  98,  98,  102,
    103, 106, 107, 114, 115, 120, 121, 130, 127, 132, 133, 138, 139, 140, 141, 142, 145, 152, 153, 158, 159, 164,
    165, 166, 169, 174, 175, 180, 181, 184, 187, 192, 193, 195, 197, 202, 205, 208, 209, 209, 210, 222,
};

struct Isotope {
    int Z;
    int A;
    double mass;  // u
};

// Further isotopes used for labelled molecules, from the same mass evaluation.
constexpr std::array<Isotope, 29> kIsotopes = {{
    {1, 2, 2.01410177812},   {1, 3, 3.0160492779},    {2, 3, 3.0160293201},    {3, 6, 6.0151228874},
    {5, 10, 10.01293695},    {6, 13, 13.00335483507}, {6, 14, 14.0032419884}, {7, 15, 15.00010889888},
    {8, 17, 16.99913175650}, {8, 18, 17.99915961286}, {12, 25, 24.985836976}, {12, 26, 25.982592968},
    {14, 29, 28.97649466490}, {14, 30, 29.973770136}, {16, 33, 32.9714589098}, {16, 34, 33.967867004},
    {16, 36, 35.96708071},   {17, 37, 36.965902602},  {18, 36, 35.967545105},  {19, 41, 40.9618252579},
    {26, 54, 53.93960899},   {26, 57, 56.93539284},   {26, 58, 57.93327443},   {28, 60, 59.93078588},   {29, 65, 64.92778970},
    {30, 66, 65.92603381},   {35, 81, 80.9162897},    {50, 118, 117.90160657}, {50, 116, 115.90174280},
}};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameSymbol(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace

const Element* findElement(std::string_view symbol) {
    for (const Element& e : kElements)
        if (sameSymbol(e.symbol, symbol)) return &e;
    return nullptr;
}

const Element* findElement(int Z) {
    if (Z < 1 || Z > kLastElement) return nullptr;
    return &kElements[static_cast<std::size_t>(Z - 1)];
}

std::optional<double> isotopeMass(int Z, int A) {
    const Element* e = findElement(Z);
    if (e == nullptr) return std::nullopt;
    if (kMainMassNumber[static_cast<std::size_t>(Z - 1)] == A) return e->mass;
    for (const Isotope& i : kIsotopes)
        if (i.Z == Z && i.A == A) return i.mass;
    return std::nullopt;
}

}  // namespace qv::mm
