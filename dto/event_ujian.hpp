#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <vector>

#include "dto/jadwal.hpp"

namespace dto {

struct EventUjianData {
    std::string id, name;
};
BOOST_DESCRIBE_STRUCT(EventUjianData, (), (id, name))

struct EventUjianView1 {
    std::string id, name;
    std::vector<JadwalShort> schedules;
};
BOOST_DESCRIBE_STRUCT(EventUjianView1, (), (id, name, schedules))

struct StudentCardData {
    std::string id, no_ujian;
    std::string ruang;  // "(code)name" of the room of this event, "" without one
    std::string password, name, ava;
};
BOOST_DESCRIBE_STRUCT(StudentCardData, (), (id, no_ujian, ruang, password, name, ava))

struct StudentCardSchedule {
    std::string id;
    int sesi = 0;
    std::string alias;
    std::string time;  // start of the session, "" when the schedule names none
    std::string date;
};
BOOST_DESCRIBE_STRUCT(StudentCardSchedule, (), (id, sesi, alias, time, date))

struct StudentCard {
    StudentCardData student;
    std::vector<StudentCardSchedule> schedules;
};
BOOST_DESCRIBE_STRUCT(StudentCard, (), (student, schedules))

}  // namespace dto
