#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dto {

// The authenticated staff user, stored on the request under "x-user".
struct UserData {
    std::string id;
    std::string name;
    std::string email;
    std::string role;
    std::map<std::string, bool> menus;
};

// The authenticated participant, stored on the request under "x-peserta".
struct PesertaData {
    std::string id;
    std::string name;
    std::string no_ujian;
    std::string ava;
    int status = 0;

    bool Empty() const {
        return id.empty() && name.empty() && no_ujian.empty() && ava.empty() && status == 0;
    }
};

}  // namespace dto
