/*
 * Builds the normal-mode code's SpeciesTable. readSpeciesTable copies each parsed Species.txt row
 * and writes its IR and Raman flags as "yes" or "no". oneBlockTable gives one species A of C1 on
 * block 1.
 */
#include "normalmodes/species_table.h"

#include "common/species_file.h"
#include "normalmodes/input_files.h"

namespace qv::nm {

SpeciesTable readSpeciesTable(std::string_view text) {
    const SpeciesFileRead read = readSpeciesFile(text);
    if (!read.file) throw InputError(read.message());
    SpeciesTable t;
    t.pointGroup = read.file->group;
    for (const SpeciesFileRow& row : read.file->rows)
        t.rows.push_back({row.label, row.blocks, row.vibrations, row.missing, row.ir ? "yes" : "no", row.raman ? "yes" : "no"});
    return t;
}

SpeciesTable oneBlockTable(int vibrations) {
    SpeciesTable t;
    t.pointGroup = "C1";
    t.rows.push_back({"A", {1}, vibrations, 0, "yes", "yes"});
    return t;
}

}  // namespace qv::nm
