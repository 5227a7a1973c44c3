/*
 * Holds the records in which question and bank statistics are answered. One bank's record contains
 * its stored summary by value and, optionally, a list of question rows. Each struct is paired with
 * a description that lists its members, and code working from the description sees only the
 * members named there.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dto {

// One stored question-statistics row as answered; addons "" when NULL.
struct SoalSummaryData {
    std::string id, banksoal_id, soal_id;
    std::int64_t total_void = 0, total_correct = 0, total_wrong = 0;
    // Averages and points are fractional, while the counts around them are whole numbers.
    double avg_point = 0, ds_point = 0, highest_point = 0, lowest_point = 0;
    std::int64_t total_done = 0;
    std::string addons;
};
BOOST_DESCRIBE_STRUCT(SoalSummaryData,
                      (),
                      (id,
                       banksoal_id,
                       soal_id,
                       total_void,
                       total_correct,
                       total_wrong,
                       avg_point,
                       ds_point,
                       highest_point,
                       lowest_point,
                       total_done,
                       addons))

// A stored bank summary as answered: empty and zero for a bank never
// generated.
struct BanksoalSummaryDataDef {
    // The initializers below matter: a default-constructed record is already the empty answer,
    // with blank ids and zero figures.
    std::string id, banksoal_id;
    std::int64_t total_done = 0;
    double avg_duration = 0, ds_duration = 0;
    // The shortest and longest durations are whole numbers, unlike the average and ds_duration
    // above.
    std::int64_t total_schedule = 0, lowest_duration = 0, highest_duration = 0;
    double avg_result = 0, ds_result = 0, lowest_result = 0, highest_result = 0;
    double avg_point = 0, ds_point = 0, max_point = 0, lowest_point = 0, highest_point = 0;
};
BOOST_DESCRIBE_STRUCT(BanksoalSummaryDataDef,
                      (),
                      (id,
                       banksoal_id,
                       total_done,
                       avg_duration,
                       ds_duration,
                       total_schedule,
                       lowest_duration,
                       highest_duration,
                       avg_result,
                       ds_result,
                       lowest_result,
                       highest_result,
                       avg_point,
                       ds_point,
                       max_point,
                       lowest_point,
                       highest_point))

// One bank of the summary list (soals null) or detail (soals a list).
struct BanksoalSummaryData {
    std::string id, kode_banksoal, matpel_id, matpel_name;
    bool is_generated = false;
    // Not optional, so a bank without a stored summary still carries this record with its
    // defaults.
    BanksoalSummaryDataDef summary;
    // Unset and empty differ: unset means no list was asked for, empty means a list without rows.
    std::optional<std::vector<SoalSummaryData>> soals;
};
// A member added to the struct must be added here as well, or description-driven code will not see
// it.
BOOST_DESCRIBE_STRUCT(BanksoalSummaryData,
                      (),
                      (id, kode_banksoal, matpel_id, matpel_name, is_generated, summary, soals))

}  // namespace dto
