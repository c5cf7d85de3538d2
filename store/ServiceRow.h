#pragma once
// One row of the `service` table with every column as text, as the database returns it.
// The check builders, the store's inserts and the command-line tool all speak this type.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class ServiceRow {
public:
    // The columns of `service`, in table order.
    static const std::vector<std::string>& ColumnNames();

    // The column's text; "" when the row does not carry it (or it is NULL).
    const std::string& Get(std::string_view column) const;
    // The column as an integer; `def` when absent, empty or not a whole number.
    long long GetInt(std::string_view column, long long def = 0) const;
    // True when the column's text starts with y, Y, t or T (how yes/no columns are read).
    bool GetYes(std::string_view column) const;
    bool Has(std::string_view column) const;
    void Set(std::string_view column, std::string value);
    // Builds the row from column names in strictly ascending order and their values at the
    // same positions. Rows of one query share the list of names, so a row is one vector of
    // values and copying it costs one allocation (plus those of long texts).
    static ServiceRow FromSorted(std::shared_ptr<const std::vector<std::string>> names,
                                 std::vector<std::string> values);
    // For columns in any order (equal names: the last one counts): the sorted names to give
    // FromSorted, and for each of them the position of its value among `columns`.
    struct Layout {
        std::shared_ptr<const std::vector<std::string>> names;
        std::vector<size_t> from;
    };
    static Layout LayoutOf(const std::vector<std::string>& columns);

    // Every column by name (a copy, for callers that walk or compare whole rows).
    std::map<std::string, std::string, std::less<>> Columns() const;
    // The column names in ascending order and the values at the same positions.
    const std::vector<std::string>& Names() const;
    const std::vector<std::string>& Values() const { return values_; }
    // The list of names itself: rows that share it have the same columns in the same places.
    const std::shared_ptr<const std::vector<std::string>>& SharedNames() const { return names_; }

    // Name/value pairs of `service_url_detail` for a URL service, in id order.
    std::vector<std::pair<std::string, std::string>> urlDetails;

private:
    size_t Find(std::string_view column) const; // npos when absent
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<std::string> values_;
};

} // namespace velmora
