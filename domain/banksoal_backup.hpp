#pragma once

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/banksoal.hpp"
#include "domain/competence.hpp"
#include "domain/matpel.hpp"
#include "domain/media.hpp"
#include "domain/soal.hpp"

namespace domain {

// The chain row as a backup carries it, with its split list.
struct BanksoalChainData {
    std::string Id, BanksoalId;
    std::optional<std::string> Chain;
    std::vector<std::string> Chains;
};
BOOST_DESCRIBE_STRUCT(BanksoalChainData, (), (Id, BanksoalId, Chain, Chains))

// The enciphered payload of a single-bank archive, in field-name JSON (keys
// in this order). Question and option texts are held deciphered.
struct BackupBanksoalData {
    std::string Version;
    std::string CreatedAt;  // RFC 3339
    domain::Matpel Subject;
    domain::Banksoal Banksoal;
    domain::Competence Competence;
    std::vector<CompetenceItem> CompetenceItems;
    std::vector<Soal> Souls;
    std::vector<JawabanSoal> SoulsAnswers;
    std::vector<Media> Medias;
    domain::BanksoalChainData BanksoalChain;
};
BOOST_DESCRIBE_STRUCT(BackupBanksoalData,
                      (),
                      (Version,
                       CreatedAt,
                       Subject,
                       Banksoal,
                       Competence,
                       CompetenceItems,
                       Souls,
                       SoulsAnswers,
                       Medias,
                       BanksoalChain))

}  // namespace domain
