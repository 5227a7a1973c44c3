/*
 * Declares factories that build two result and answer-check repositories over a shared pool, each
 * owned by its caller.
 */
#pragma once

#include <memory>

#include "domain/hasil_ujian.hpp"
#include "internal/component/database.hpp"

namespace repository {

std::unique_ptr<domain::HasilUjianRepository> NewHasilUjian(std::shared_ptr<component::Pool> pool);
std::unique_ptr<domain::CheckAnswerRepository> NewCheckAnswer(
    std::shared_ptr<component::Pool> pool);

}  // namespace repository
