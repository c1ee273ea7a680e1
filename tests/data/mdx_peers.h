#pragma once
// Programs we did not write that read production indexes (.MDX): Perl's
// XBase::Index (index_dump, prepare_select_with_index) and Free Pascal's TDbf
// (tests/fixtures/mdx/tdbf_tool.pas, built on first use).

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/dbf.h"
#include "data/mdx.h"

namespace ptg::test {

// What a tag on `expression` must hold for the table whose file bytes are
// `table` (with these columns): the key of every record the header counts,
// deleted ones included, in the code page 852 collation. False, with *why,
// when the expression does not compile.
bool keysOfRecords(const std::string& table, const std::vector<FieldDef>& fields, const std::string& expression,
                   mdx::KeyList* keys, std::string* why);

bool havePerlXBase();
// index_dump --tag: every entry of the tag in its walk order, deleted records
// included: the key (its first keyLength bytes) and the record number.
std::vector<std::pair<std::string, uint32_t>> indexDump(const std::filesystem::path& mdx, const std::string& tag,
                                                        size_t keyLength);
// XBase's cursor over the table in the tag's order: `column` of every live
// record, trailing blanks dropped.
std::vector<std::string> perlSelectWithIndex(const std::filesystem::path& dbf, const std::filesystem::path& mdx,
                                             const std::string& tag, const std::string& column);

// The TDbf tool's path; empty when Free Pascal or its dBase unit is missing.
std::string tdbfTool();
// TDbf's walk of the tag: record numbers, deleted records included.
std::vector<uint32_t> tdbfWalk(const std::filesystem::path& dbf, const std::string& tag);
// Appends one record through TDbf ("COLUMN=TEXT" each); returns its exit
// status. TDbf finds the index only when the table's extension is ".dbf".
int tdbfAppend(const std::filesystem::path& dbf, const std::vector<std::string>& assignments, std::string* out);

}  // namespace ptg::test
