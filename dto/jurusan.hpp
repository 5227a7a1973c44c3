/*
 * Two reply records with the same three strings but separate types; a subject's MatpelData nests
 * both.
 */
#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace dto {

struct JurusanData {
    std::string id, kode, nama;
};
BOOST_DESCRIBE_STRUCT(JurusanData, (), (id, kode, nama))

struct AgamaData {
    std::string id, kode, nama;
};
BOOST_DESCRIBE_STRUCT(AgamaData, (), (id, kode, nama))

}  // namespace dto
