#pragma once

// The containers with every interface they hold complete: for the places
// that build and wire them (start-up and tests), not for services or handlers.

#include "container/container.hpp"
#include "domain/access_token.hpp"
#include "domain/agama.hpp"
#include "domain/auth.hpp"
#include "domain/cache.hpp"
#include "domain/competence.hpp"
#include "domain/db.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/info_feature.hpp"
#include "domain/jurusan.hpp"
#include "domain/matpel.hpp"
#include "domain/matrix.hpp"
#include "domain/menu.hpp"
#include "domain/peserta.hpp"
#include "domain/role_menu.hpp"
#include "domain/room.hpp"
#include "domain/setting.hpp"
#include "domain/shortcut.hpp"
#include "domain/soal.hpp"
#include "domain/storage.hpp"
#include "domain/trash.hpp"
#include "domain/user.hpp"
