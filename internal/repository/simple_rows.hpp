/*
 * Gives repositories of one table short calls for reading, inserting, updating and deleting. A
 * derived class passes its pool and table description once and then mostly supplies SQL; each
 * helper runs it through PgRepository and maps rows with t_. ListBy builds on Many, and ExecList
 * and UpdateRow on Exec1, so a change to those two reaches the others.
 */
#pragma once

// Statements that most tables share, over one described record (repository
// sources only: brings in libpq).

#include <string>
#include <vector>

#include "internal/component/rows.hpp"

namespace repository {

template <typename T>
class SimpleRows : protected component::PgRepository {
public:
    SimpleRows(std::shared_ptr<component::Pool> pool, const component::Table<T>& table)
        : PgRepository(std::move(pool)), t_(table) {}

protected:
    // For SQL without parameters; text with $1 belongs in Many or One.
    domain::Result<std::vector<T>> All(domain::Exec db, const std::string& sql) {
        return Run(db, [&](component::Db& w) -> domain::Result<std::vector<T>> {
            return t_.All(w.Exec(sql));
        });
    }
    // Maps the first row only, so the SQL must decide which row that is.
    domain::Result<T> One(domain::Exec db, const std::string& sql, const component::Params& p) {
        return Run(db, [&](component::Db& w) -> domain::Result<T> {
            return t_.First(component::Query(w, sql, p));
        });
    }
    domain::Result<std::vector<T>> Many(domain::Exec db,
                                        const std::string& sql,
                                        const component::Params& p) {
        return Run(db, [&](component::Db& w) -> domain::Result<std::vector<T>> {
            return t_.All(component::Query(w, sql, p));
        });
    }
    // sql takes the list as $1::text[]; an empty list answers without a
    // statement.
    domain::Result<std::vector<T>> ListBy(domain::Exec db,
                                          const std::string& sql,
                                          const std::vector<std::string>& values) {
        if (values.empty()) {
            return std::vector<T>{};
        }
        return Many(db, sql, {component::TextArray(values)});
    }
    // The result is dropped: Ok means that the statement ran, not that it touched a row.
    domain::Status Exec1(domain::Exec db, const std::string& sql, const component::Params& p) {
        return Run(db, [&](component::Db& w) -> domain::Status {
            component::Query(w, sql, p);
            return domain::Ok();
        });
    }
    // The write's counterpart of ListBy: sql takes the list as $1, and an empty list is Ok without
    // a statement.
    domain::Status ExecList(domain::Exec db,
                            const std::string& sql,
                            const std::vector<std::string>& values) {
        if (values.empty()) {
            return domain::Ok();
        }
        return Exec1(db, sql, {component::TextArray(values)});
    }
    domain::Status SaveRows(domain::Exec db, const std::vector<T>& list) {
        return InsertAll(db, t_, list);
    }
    domain::Status UpdateRow(domain::Exec db, const T& row) {
        // The values of the row are the only parameters, so $1 is the first of them: the id must
        // be the first member T describes, or the WHERE would compare id with another column's
        // value.
        return Exec1(db, t_.Update("WHERE id = $1"), t_.Of(row));
    }

    // A reference, not a copy: the table must outlive the repository, as the constants at
    // namespace scope do.
    const component::Table<T>& t_;
};

}  // namespace repository
