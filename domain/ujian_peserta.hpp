#pragma once

#include <vector>

#include "domain/db.hpp"
#include "dto/ujian_peserta.hpp"
#include "internal/base/types.hpp"

namespace domain {

// The exams a signed-in participant may take today.
class JadwalPesertaService {
public:
    virtual ~JadwalPesertaService() = default;
    virtual Result<std::vector<dto::JadwalPesertaData>> Index(const base::Ctx& ctx) = 0;
};

// A participant's attempt from enrolment to finishing; the participant is
// the one signed in on ctx.
class SiswaUjianPesertaService {
public:
    virtual ~SiswaUjianPesertaService() = default;
    virtual Status Store(const base::Ctx& ctx, const dto::EnrollReq& req) = 0;
    virtual Result<dto::InquiryData> Index(const base::Ctx& ctx) = 0;
    virtual Status Start(const base::Ctx& ctx) = 0;
    virtual Status Finish(const base::Ctx& ctx) = 0;
    virtual Status NextPart(const base::Ctx& ctx) = 0;
    virtual Status ReleaseTransition(const base::Ctx& ctx) = 0;
};

}  // namespace domain
