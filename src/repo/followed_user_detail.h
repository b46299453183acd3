#pragma once
// Shared by the two followed-user repositories.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"

namespace vo28::repo::detail {

// "UPDATE <table> SET <column> = ? WHERE <key> IN (?,?,...)" with the value first and one
// placeholder per id; an empty id list does nothing.
Error updateByIDs(db::DB& db, const Context& ctx, std::string_view table, std::string_view column,
                  std::string_view key, const std::vector<std::int64_t>& ids, db::Arg value);

}  // namespace vo28::repo::detail
