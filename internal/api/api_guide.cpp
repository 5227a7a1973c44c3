#include "internal/api/api_guide.hpp"

#include <array>
#include <boost/json.hpp>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "container/container.hpp"
#include "domain/agama.hpp"
#include "domain/ai_check.hpp"
#include "domain/auth.hpp"
#include "domain/backup.hpp"
#include "domain/banksoal.hpp"
#include "domain/banksoal_import.hpp"
#include "domain/banksoal_summary.hpp"
#include "domain/competence.hpp"
#include "domain/device.hpp"
#include "domain/evaluation.hpp"
#include "domain/event.hpp"
#include "domain/group.hpp"
#include "domain/hasil_ujian.hpp"
#include "domain/info_feature.hpp"
#include "domain/jadwal.hpp"
#include "domain/jawaban_peserta.hpp"
#include "domain/jurusan.hpp"
#include "domain/ledger_peserta.hpp"
#include "domain/matpel.hpp"
#include "domain/matrix.hpp"
#include "domain/media.hpp"
#include "domain/menu.hpp"
#include "domain/peserta.hpp"
#include "domain/prompt.hpp"
#include "domain/role_menu.hpp"
#include "domain/room.hpp"
#include "domain/sesi_schedule.hpp"
#include "domain/setting.hpp"
#include "domain/shortcut.hpp"
#include "domain/siswa_ujian.hpp"
#include "domain/soal.hpp"
#include "domain/soal_summary.hpp"
#include "domain/token.hpp"
#include "domain/ujian_peserta.hpp"
#include "domain/user.hpp"
#include "dto/banksoal_import_req.hpp"
#include "dto/delta.hpp"
#include "dto/device.hpp"
#include "dto/evaluation.hpp"
#include "dto/hasil_ujian.hpp"
#include "dto/id_list.hpp"
#include "dto/paper_type.hpp"
#include "dto/socket.hpp"
#include "dto/tipe_soal.hpp"
#include "internal/api/reply.hpp"
#include "internal/middleware/action_codes.hpp"
#include "internal/util/json.hpp"

namespace api {

namespace {

namespace bj = boost::json;

// ---------------------------------------------------------------------------
// JSON Schemas of the records, walked from their descriptions.

// A record is read leniently (missing keys are empty) and written whole, so
// its schema differs by direction.
enum class Use { kReply, kInput };

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsShared : std::false_type {};
template <typename T>
struct IsShared<std::shared_ptr<const T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// f(std::integral_constant<int, N>) for every question type N.
template <typename F>
void ForEachTipeSoal(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (f(std::integral_constant<int, I + 1>{}), ...);
    }
    (std::make_integer_sequence<int, dto::kTipeSoalCount>{});
}

// The schema with a description beside it (beside a $ref too, as 3.1 allows).
bj::value Described(bj::value schema, std::string_view about) {
    if (schema.is_object() && !about.empty()) {
        schema.as_object()["description"] = about;
    }
    return schema;
}

std::string TipeSoalTitle(int n) {
    return "tipe_soal " + std::to_string(n) + ": " + std::string(dto::TipeSoalLabel(n));
}

// "dto::Pagination<dto::SoalData>" from the compiler's own spelling.
template <typename T>
std::string_view FullName() {
    std::string_view f = __PRETTY_FUNCTION__;
    auto at = f.find("T = ");
    f.remove_prefix(at + 4);
    return f.substr(0, f.find_first_of(";]"));
}

// A component name: namespaces dropped, "Pagination<SoalData>" as
// "Pagination_SoalData".
std::string ComponentName(std::string_view full) {
    std::string out, word;
    for (char c : full) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (c == ':') {
            word.clear();
        } else if (c == '<' || c == ',') {
            out += word + '_';
            word.clear();
        } else {
            out += word;
            word.clear();
        }
    }
    return out + word;
}

bj::value Type(std::string_view t) { return bj::object{{"type", t}}; }

// v or null.
bj::value Nullable(bj::value v) {
    if (v.is_object() && v.as_object().contains("type") && v.at("type").is_string()) {
        auto& o = v.as_object();
        bj::array both{o["type"], "null"};
        o["type"] = both;
        return v;
    }
    return bj::object{{"anyOf", bj::array{v, Type("null")}}};
}

class Schemas {
public:
    template <typename T>
    bj::value Of(Use use);

    // A named component of the given schema; its reference.
    bj::value Named(const std::string& name, bj::value schema) {
        comps_[name] = std::move(schema);
        return Ref(name);
    }
    static bj::value Ref(std::string_view name) {
        return bj::object{{"$ref", "#/components/schemas/" + std::string(name)}};
    }
    bj::object& Components() { return comps_; }

private:
    template <typename T>
    bj::value Record(Use use);

    // name: oneOf the variants name1 .. name16, told apart by tipe_soal.
    template <typename F>
    bj::value PerType(const std::string& name, Use use, F&& variant) {
        std::string full = name + (use == Use::kInput ? "Input" : "");
        if (comps_.contains(full)) {
            return Ref(full);
        }
        comps_[full] = bj::object{};
        bj::array refs;
        ForEachTipeSoal([&](auto n) {
            std::string one = name + std::to_string(n()) + (use == Use::kInput ? "Input" : "");
            comps_[one] = variant(n);
            refs.push_back(Ref(one));
        });
        comps_[full] = bj::object{{"oneOf", refs}};
        return Ref(full);
    }
    // The properties of a record's members, in declared order, each as
    // given by pick(name, default schema).
    template <typename T, typename Pick>
    void Members(Use use, bj::object& props, bj::array& names, Pick&& pick) {
        util::json::ForEachMember<T>([&](auto d) {
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
            std::optional<bj::value> p = pick(std::string_view(d.name), [&] { return Of<M>(use); });
            if (p) {
                props[d.name] = std::move(*p);
                names.emplace_back(d.name);
            }
        });
    }
    static bj::value Closed(bj::object props, bj::array names, std::string_view about = {}) {
        bj::object s{{"type", "object"}};
        if (!about.empty()) {
            s["description"] = about;
        }
        s["properties"] = std::move(props);
        s["required"] = std::move(names);
        s["additionalProperties"] = false;
        return s;
    }
    static bj::value TipeSoalConst(int n) {
        return bj::object{{"const", n}, {"description", TipeSoalTitle(n)}};
    }

    // A slot's question of type N: its id and options, then the fields every
    // participant sees alike.
    template <int N>
    bj::value Question(Use use) {
        using P = dto::PaperType<N>;
        bj::object props{{"id", Type("string")},
                         {"qanswers", Described(Of<typename P::Options>(use), P::kOptions)}};
        bj::array names{"id", "qanswers"};
        Members<dto::DeltaQuestionFixed>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                return m == "tipe_soal" ? TipeSoalConst(N) : dflt();
            });
        return Closed(props, names, TipeSoalTitle(N));
    }
    template <int N>
    bj::value PaperAnswer(Use use) {
        using P = dto::PaperType<N>;
        bj::object props;
        bj::array names;
        Members<dto::DeltaAnswer>(use, props, names,
                                  [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                                      if (m == "jawab") {
                                          return Described(Of<typename P::Shown>(use), P::kShown);
                                      }
                                      if (m == "question") {
                                          Of<dto::DeltaQuestion>(use);
                                          return Ref("DeltaQuestion" + std::to_string(N));
                                      }
                                      return dflt();
                                  });
        return Closed(props, names, TipeSoalTitle(N));
    }
    // The answer text of submit for type N.
    template <int N>
    bj::value SentAnswer() {
        using P = dto::PaperType<N>;
        bj::object s{{"type", "string"}, {"title", TipeSoalTitle(N)}, {"description", P::kSent}};
        if constexpr (!std::is_same_v<typename P::Sent, dto::PlainAnswer>) {
            s["contentMediaType"] = "application/json";
            s["contentSchema"] = Of<typename P::Sent>(Use::kInput);
        }
        return s;
    }
    bj::value Submit(Use use) {
        const std::string name = use == Use::kInput ? "JawabanSubmitInput" : "JawabanSubmit";
        bj::array each;
        ForEachTipeSoal([&](auto n) {
            each.push_back(Named("SubmitJawab" + std::to_string(n()), SentAnswer<n()>()));
        });
        bj::object props;
        bj::array names;
        Members<dto::JawabanSubmit>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                if (m != "jawab") {
                    return dflt();
                }
                return bj::object{{"type", "string"},
                                  {"description",
                                   "the answer, written as its slot's question type asks (one "
                                   "of the forms below, by the tipe_soal of the slot's "
                                   "question)"},
                                  {"anyOf", each}};
            });
        bj::object s{{"type", "object"}, {"properties", props}};
        if (use == Use::kReply) {
            s["required"] = names;
            s["additionalProperties"] = false;
        }
        return Named(name, s);
    }
    // The question editor's record of type n: tipe_soal n and its own
    // sub-object (type 15 has none); the other sub-objects are not read.
    bj::value Editor(int n, Use use) {
        const std::string_view own = dto::TipeSoal(n)->editor_key;
        bj::object props;
        bj::array names;
        Members<dto::CreateSoalReq>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                if (m == "tipe_soal") {
                    return TipeSoalConst(n);
                }
                if (use == Use::kInput &&
                    (m == "used" || (m.starts_with("tipe_soal_") && m != own))) {
                    return std::nullopt;
                }
                return dflt();
            });
        if (use == Use::kReply) {
            return Closed(props, names,
                          TipeSoalTitle(n) + (own.empty() ? std::string()
                                                          : "; " + std::string(own) +
                                                                " holds the question, the other "
                                                                "sub-objects are empty"));
        }
        bj::array required{"tipe_soal"};
        if (!own.empty()) {
            required.emplace_back(own);
        }
        return bj::object{{"type", "object"},
                          {"description", TipeSoalTitle(n)},
                          {"properties", props},
                          {"required", required}};
    }

    bj::object comps_;
    std::map<std::string, std::string> owner_;  // component name -> full type name
};

template <typename T>
bj::value Schemas::Record(Use use) {
    std::string full(FullName<T>());
    std::string name = ComponentName(full) + (use == Use::kInput ? "Input" : "");
    auto owned = owner_.find(name);
    if (owned != owner_.end()) {
        if (owned->second != full) {
            throw std::logic_error("two records under one name: " + full + ", " + owned->second);
        }
        return Ref(name);
    }
    owner_[name] = full;
    comps_[name] = bj::object{};  // a record that holds itself refers to this
    bj::object props;
    bj::array names;
    util::json::ForEachMember<T>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        props[d.name] = Of<M>(use);
        names.emplace_back(d.name);
    });
    bj::object s{{"type", "object"}, {"properties", props}};
    if (use == Use::kReply) {
        s["required"] = names;
        s["additionalProperties"] = false;
    }
    comps_[name] = s;
    return Ref(name);
}

template <typename T>
bj::value Schemas::Of(Use use) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return Type("string");
    } else if constexpr (std::is_same_v<T, bool>) {
        return Type("boolean");
    } else if constexpr (std::is_integral_v<T>) {
        return Type("integer");
    } else if constexpr (std::is_floating_point_v<T>) {
        return Type("number");
    } else if constexpr (std::is_same_v<T, util::json::Raw> || std::is_same_v<T, dto::JsonText>) {
        return bj::object{{"description", "any JSON value, as stored"}};
    } else if constexpr (std::is_same_v<T, base::NullTime>) {
        return Named("NullTime", bj::object{{"type", "object"},
                                            {"description",
                                             "A time that may be unset: Valid false and Time "
                                             "\"0001-01-01T00:00:00Z\" when it is."},
                                            {"properties", bj::object{{"Time", Type("string")},
                                                                      {"Valid", Type("boolean")}}},
                                            {"required", bj::array{"Time", "Valid"}},
                                            {"additionalProperties", false}});
    } else if constexpr (IsOptional<T>::value) {
        return Nullable(Of<typename T::value_type>(use));
    } else if constexpr (IsShared<T>::value) {
        return Nullable(Of<std::remove_const_t<typename T::element_type>>(use));
    } else if constexpr (IsVector<T>::value) {
        return bj::object{{"type", "array"}, {"items", Of<typename T::value_type>(use)}};
    } else if constexpr (IsMap<T>::value) {
        return bj::object{{"type", "object"},
                          {"additionalProperties", Of<typename T::mapped_type>(use)}};
    } else if constexpr (std::is_same_v<T, dto::SharedJsonList>) {
        return bj::object{{"type", "array"}, {"items", Of<dto::BanksoalSupportData>(use)}};
    } else if constexpr (std::is_same_v<T, dto::NoOptions>) {
        return bj::object{{"type", "array"}, {"maxItems", 0}};
    } else if constexpr (IsArray<T>::value) {
        constexpr auto n = static_cast<std::int64_t>(std::tuple_size_v<T>);
        return bj::object{{"type", "array"},
                          {"items", Of<typename T::value_type>(use)},
                          {"minItems", n},
                          {"maxItems", n}};
    } else if constexpr (std::is_same_v<T, dto::DeltaQuestion>) {
        return PerType("DeltaQuestion", use, [&](auto n) { return Question<n()>(use); });
    } else if constexpr (std::is_same_v<T, dto::DeltaAnswer>) {
        return PerType("DeltaAnswer", use, [&](auto n) { return PaperAnswer<n()>(use); });
    } else if constexpr (std::is_same_v<T, dto::JawabanSubmit>) {
        return Submit(use);
    } else if constexpr (std::is_same_v<T, dto::CreateSoalReq>) {
        return PerType("CreateSoalReq", use, [&](auto n) { return Editor(n(), use); });
    } else if constexpr (std::is_same_v<T, dto::HasilUjianData>) {
        // Written by hand: the counters of the sixteen question types flat.
        bj::object props{{"id", Type("string")},
                         {"peserta", Of<dto::PesertaData>(use)},
                         {"jurusan", Of<dto::JurusanData>(use)},
                         {"banksoal", Of<dto::BanksoalShort>(use)}};
        for (const char* k :
             {"check_point_max", "check_point", "check_point_auto", "check_point_manual"}) {
            props[k] = Type("number");
        }
        for (int i = 1; i <= 16; ++i) {
            std::string code = (i < 10 ? "code0" : "code") + std::to_string(i);
            props[code + "_correct"] = Type("integer");
            props[code + "_wrong"] = Type("integer");
            props[code + "_point"] = Type("number");
            props[code + "_void"] = Type("integer");
        }
        props["duration"] = Type("string");
        bj::array names;
        for (const auto& kv : props) {
            names.emplace_back(kv.key());
        }
        return Named("HasilUjianData",
                     bj::object{{"type", "object"},
                                {"description", "codeNN_*: the counters of question type NN"},
                                {"properties", props},
                                {"required", names},
                                {"additionalProperties", false}});
    } else {
        static_assert(util::json::kDescribed<T>, "a record the guide cannot describe");
        return Record<T>(use);
    }
}

// ---------------------------------------------------------------------------
// The table: what each route takes and gives beyond its guard and method.

using SchemaFn = bj::value (*)(Schemas&);

template <typename T>
bj::value InputOf(Schemas& s) {
    return s.Of<T>(Use::kInput);
}
template <typename T>
bj::value ReplyOf(Schemas& s) {
    return s.Of<T>(Use::kReply);
}

template <typename R>
struct ResultValue;
template <typename T>
struct ResultValue<base::Result<T>> {
    using type = T;
};

// The data of a route that answers with what a service method gives; a
// Status gives data "".
template <typename C, typename R, typename... A>
constexpr SchemaFn Gives(R (C::*)(A...)) {
    using T = typename ResultValue<R>::type;
    if constexpr (std::is_void_v<T>) {
        return nullptr;
    } else {
        return &ReplyOf<T>;
    }
}
template <typename T>
constexpr SchemaFn Gives() {
    return &ReplyOf<T>;
}
template <typename T>
constexpr SchemaFn Takes() {
    return &InputOf<T>;
}

// A query parameter or a form field.
struct Field {
    std::string_view name;
    std::string_view type;  // "string", "integer", "file"
    std::string_view about;
};

// An answer of the route's own steps beyond the usual ones.
struct Own {
    int status;
    std::string code;  // "" for a bare status (plain-text reason phrase)
    std::string message;
};

enum class Kind {
    kEnvelope,  // the JSON envelope
    kText,      // a plain-text body
    kBare,      // a bare status only (its reason phrase)
    kStream,    // server-sent events
    kSocket,    // the websocket upgrade
};

// One route of the table, written as a chain of what it has.
struct Op {
    Op(std::string_view m, std::string_view p, std::string_view t, std::string_view s)
        : method(m), path(p), tag(t), summary(s) {}
    Op& Body(SchemaFn f) {
        body = f;
        return *this;
    }
    Op& Rules(std::span<const base::Rule> r) {
        rules = r;
        return *this;
    }
    Op& Reply(Answer a) {
        answer = a;
        return *this;
    }
    Op& Form(std::vector<Field> f) {
        form = std::move(f);
        return *this;
    }
    Op& Data(SchemaFn f) {
        data = f;
        return *this;
    }
    Op& As(Kind k) {
        kind = k;
        return *this;
    }
    Op& Query(std::vector<Field> q) {
        query = std::move(q);
        return *this;
    }
    Op& Paged() {
        paged = true;
        return *this;
    }
    Op& Own(std::vector<api::Own> o) {
        own = std::move(o);
        return *this;
    }
    Op& Text(std::string_view t) {
        text = t;
        return *this;
    }
    Op& NoService() {
        service = false;
        return *this;
    }
    // A member the handler holds to a few values beside the rules.
    Op& OneOf(std::string_view member, std::vector<std::string_view> values) {
        one_of.emplace_back(member, std::move(values));
        return *this;
    }

    std::string_view method, path, tag, summary;
    SchemaFn body = nullptr;
    std::span<const base::Rule> rules;
    Answer answer = Answer::kUsual;
    std::vector<Field> form;
    SchemaFn data = nullptr;
    Kind kind = Kind::kEnvelope;
    std::vector<Field> query;
    bool paged = false;
    std::vector<api::Own> own;
    std::string_view text;  // kText: the body
    bool service = true;    // a service step that may fail (500)
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> one_of;
};

// The filters a list and its workbook share, read by one function each.
const std::vector<Field> kBankFilter = {{"code", "string", "part of the bank's code"},
                                        {"authorId", "string", "the author's user id"},
                                        {"matpelId", "string", "the subject's id"}};
const std::vector<Field> kLedgerFilter = {{"groupId", "string", "a group's id"},
                                          {"jurusanId", "string", "a major's id"},
                                          {"eventId", "string", "the event"}};
const std::vector<Field> kResultFilter = {{"jadwal_id", "string", "the schedule"},
                                          {"group_ids", "string", "groups, comma-separated"},
                                          {"jurusan_ids", "string", "majors, comma-separated"}};

std::vector<Field> With(std::vector<Field> list, Field more) {
    list.push_back(more);
    return list;
}

std::vector<Op> Table() {
    using namespace domain;
    const Field upload{"master", "file", "the workbook (.xlsx)"};
    return {
        // Staff sign-in and session.
        Op("GET", "/api/v1/token-browser/validate", "auth",
           "Checks the exam-browser secret (the bearer); answers the text OK.")
            .As(Kind::kText)
            .Text("OK")
            .NoService(),
        Op("POST", "/api/v1/token/generate", "auth",
           "Staff sign-in: e-mail and password give a bearer token and the user with its action "
           "codes (menus).")
            .Body(Takes<dto::AuthReq>())
            .Reply(Answer::kLogin)
            .Data(Gives(&AuthService::Authenticate)),
        Op("GET", "/api/v1/token/validate", "auth", "The signed-in staff user.")
            .Data(Gives<dto::UserData>())
            .NoService(),
        Op("GET", "/api/v1/token/revoke", "auth", "Signs the staff token out.")
            .Data(Gives(&AuthService::RevokeToken)),
        // Questions.
        Op("GET", "/api/v1/soals", "soal", "A page of a bank's questions.")
            .Data(Gives(&SoalService::Index))
            .Query({{"banksoal_id", "string", "the bank (required)"},
                    {"tipeSoal", "integer", "only questions of this type (1-16)"}})
            .Paged()
            .Own({{400, "01", "banksoal_id required"}}),
        Op("POST", "/api/v1/soals", "soal",
           "Adds a question to a bank: tipe_soal picks which tipe_soal_N record holds it.")
            .Body(Takes<dto::CreateSoalReq>())
            .Reply(Answer::kSoalCreate)
            .Query({{"banksoal_id", "string", "the bank (required)"}})
            .Own({{400, "01", "banksoal_id required"},
                  {400, "01", base::ErrSoalNoCorrect().message},
                  {400, "01", base::ErrSoalComplexNoCorrect().message}}),
        Op("PUT", "/api/v1/soals/{id}", "soal", "Changes a question (the same body as adding).")
            .Body(Takes<dto::CreateSoalReq>())
            .Reply(Answer::kReaderWords),
        Op("POST", "/api/v1/soals/delete", "soal", "Deletes questions by id.")
            .Body(Takes<dto::IdListReq>())
            .Own({{400, "01", "soal id required"}}),
        Op("GET", "/api/v1/soals/{id}/reverse", "soal",
           "A question back in the editor's form (the body of adding it).")
            .Data(Gives(&SoalService::Reverse)),
        Op("GET", "/api/v1/soals/{id}/next", "soal", "The id of the bank's next question.")
            .Data(Gives(&SoalService::Next)),
        Op("PUT", "/api/v1/soals/update/sequence", "soal", "Reorders a bank's questions.")
            .Body(Takes<dto::SoalSequenceReq>())
            .Reply(Answer::kReaderWords),
        // Banks.
        Op("GET", "/api/v1/banksoals-select", "banksoal", "Every bank, short (null: none).")
            .Data(Gives(&BanksoalService::Select)),
        Op("GET", "/api/v1/banksoals", "banksoal", "A page of banks.")
            .Data(Gives(&BanksoalService::Index))
            .Query(kBankFilter)
            .Paged(),
        Op("POST", "/api/v1/banksoals", "banksoal",
           "Adds a bank: its subject, its code and, per question type, how many questions a paper "
           "draws and what each is worth.")
            .Body(Takes<dto::BanksoalCreateReq>())
            .Rules(dto::kBanksoalCreateReqRules),
        Op("PUT", "/api/v1/banksoals/{id}", "banksoal", "Changes a bank.")
            .Body(Takes<dto::BanksoalCreateReq>())
            .Rules(dto::kBanksoalCreateReqRules),
        Op("DELETE", "/api/v1/banksoals/{id}", "banksoal", "Deletes a bank."),
        Op("POST", "/api/v1/banksoals/{id}/locked", "banksoal", "Locks a bank with a secret.")
            .Body(Takes<dto::BaksoalLockReq>())
            .Rules(dto::kBaksoalLockReqRules),
        Op("POST", "/api/v1/banksoals/{id}/unlocked", "banksoal", "Unlocks a bank with its secret.")
            .Body(Takes<dto::BaksoalLockReq>())
            .Rules(dto::kBaksoalLockReqRules),
        Op("GET", "/api/v1/banksoals/{id}", "banksoal", "A bank with its counters.")
            .Data(Gives(&BanksoalService::Show)),
        Op("GET", "/api/v1/banksoals/{id}/preview", "banksoal", "A bank's questions to preview.")
            .Data(Gives(&BanksoalService::Preview)),
        Op("POST", "/api/v1/banksoals/{id}/supports", "banksoal",
           "Adds a support entry (a reading text, audio or image) that questions point to by code.")
            .Body(Takes<dto::BanksoalSupportData>())
            .Reply(Answer::kSupports)
            .Own({{412, "12", "value: at most 1 MiB"}}),
        Op("DELETE", "/api/v1/banksoals/{id}/supports/{code}", "banksoal",
           "Deletes a support entry."),
        Op("POST", "/api/v1/banksoals/{id}/duplicate", "banksoal",
           "Copies a bank with its questions."),
        Op("POST", "/api/v1/banksoals-paste", "banksoal", "Copies questions into another bank.")
            .Body(Takes<dto::BanksoalPasteReq>()),
        Op("POST", "/api/v1/banksoals-transfer", "banksoal", "Gives a bank to another author.")
            .Body(Takes<dto::BanksoalTransfer>()),
        Op("GET", "/api/v1/banksoals/{id}/backup", "banksoal",
           "Writes a bank's archive; data is its address under /wormhole.")
            .Data(Gives(&BanksoalService::Backup)),
        Op("POST", "/api/v1/banksoals-restore", "banksoal",
           "Restores a bank from its archive (multipart field master).")
            .Form({{"master", "file", "the bank's archive (.zip)"}}),
        Op("POST", "/api/v1/banksoals/{id}/upload", "banksoal",
           "Imports questions from a Word document or an archive of one into the bank.")
            .Form({{"master", "file", "the document (.docx) or an archive (.zip) of one"}}),
        Op("POST", "/api/v1/banksoals-insert-google", "banksoal",
           "Imports questions from a Google document (its id or address).")
            .Body(Takes<dto::GoogleInsertReq>()),
        // Schedules.
        Op("GET", "/api/v1/jadwals-select", "jadwal", "Every schedule, short.")
            .Data(Gives(&JadwalService::Select)),
        Op("GET", "/api/v1/jadwals", "jadwal", "The schedules.")
            .Data(Gives(&JadwalService::Index))
            .Query({{"start_date", "string", "from this day (YYYY-MM-DD)"},
                    {"end_date", "string", "up to this day (YYYY-MM-DD)"},
                    {"status", "integer", "only this state; absent: every state"}}),
        Op("POST", "/api/v1/jadwals", "jadwal",
           "Adds a schedule: an exam of a bank on a day, from a time, lama minutes long; "
           "participant \"CP\" (every participant of the event) or \"SP\" (the listed ones).")
            .Body(Takes<dto::CreateJadwalReq>())
            .Rules(dto::kCreateJadwalReqRules)
            .Reply(Answer::kReaderWords)
            .OneOf("participant", {"CP", "SP"})
            .Own({{412, "12", "participant invalid"}}),
        Op("PUT", "/api/v1/jadwals/{id}", "jadwal", "Changes a schedule (the body of adding).")
            .Body(Takes<dto::CreateJadwalReq>())
            .Rules(dto::kCreateJadwalReqRules)
            .Reply(Answer::kReaderWords)
            .OneOf("participant", {"CP", "SP"})
            .Own({{412, "12", "participant invalid"}}),
        Op("POST", "/api/v1/jadwals/{id}/status", "jadwal", "Sets a schedule's state.")
            .Body(Takes<dto::JadwalStatusReq>())
            .Reply(Answer::kReaderWords),
        Op("POST", "/api/v1/jadwals/{id}/sesi", "jadwal", "Sets a schedule's session.")
            .Body(Takes<dto::JadwalSesiReq>())
            .Reply(Answer::kReaderWords),
        Op("DELETE", "/api/v1/jadwals/{id}", "jadwal", "Deletes a schedule."),
        Op("GET", "/api/v1/jadwals/{id}/inquiry-hasndone", "jadwal",
           "The participants of a schedule who have not finished it.")
            .Data(Gives(&JadwalService::InquiryHasNotDone)),
        Op("POST", "/api/v1/jadwals/duplicate", "jadwal", "Copies a schedule.")
            .Body(Takes<dto::DuplicateJadwalReq>())
            .Rules(dto::kDuplicateJadwalReqRules)
            .Reply(Answer::kReaderWords),
        Op("POST", "/api/v1/jadwals/inquiry-specific", "jadwal",
           "Reads a workbook of exam numbers for an \"SP\" schedule's list.")
            .Form({{"file", "file", "the workbook (.xlsx): exam numbers in the first column"}})
            .Data(Gives(&JadwalService::InquirySpecific)),
        Op("POST", "/api/v1/jadwals/{id}/pause", "jadwal", "Pauses a running schedule."),
        Op("POST", "/api/v1/jadwals/{id}/resume", "jadwal", "Resumes a paused schedule."),
        Op("POST", "/api/v1/jadwals-transfer", "jadwal", "Moves schedules to another event.")
            .Body(Takes<dto::JadwalTransferReq>())
            .Reply(Answer::kBare422),
        Op("GET", "/api/v1/jadwals-peserta", "jadwal",
           "The participant list of an \"SP\" schedule.")
            .Data(Gives(&JadwalPesertaMasterService::Index))
            .Query({{"jadwal_id", "string", "the schedule"}}),
        Op("POST", "/api/v1/jadwals-peserta", "jadwal",
           "Adds participants to an \"SP\" schedule's list.")
            .Body(Takes<dto::CreateJadwalPesertaReq>()),
        Op("POST", "/api/v1/jadwals-peserta-delete", "jadwal",
           "Removes entries of a schedule's list.")
            .Body(Takes<dto::IdListReq>()),
        // Events.
        Op("GET", "/api/v1/events-select", "event", "Every event, short (null: none).")
            .Data(Gives(&EventService::Select)),
        Op("GET", "/api/v1/events", "event", "The events.").Data(Gives(&EventService::Index)),
        Op("POST", "/api/v1/events", "event", "Adds an event (an exam period).")
            .Body(Takes<dto::EventUjianReq>())
            .Rules(dto::kEventUjianReqRules),
        Op("PUT", "/api/v1/events/{id}", "event", "Changes an event.")
            .Body(Takes<dto::EventUjianReq>())
            .Rules(dto::kEventUjianReqRules),
        Op("DELETE", "/api/v1/events/{id}", "event", "Deletes an event."),
        Op("GET", "/api/v1/events/{id}/student-cards", "event",
           "A page of the event's participant cards.")
            .Data(Gives(&EventService::StudentCard))
            .Query({{"groupId", "string", "a group's id"},
                    {"jurusanId", "string", "a major's id"},
                    {"roomId", "string", "a room's id"}})
            .Paged(),
        // Groups.
        Op("GET", "/api/v1/groups-select", "group", "Every group, short.")
            .Data(Gives(&GroupService::Select)),
        Op("GET", "/api/v1/groups", "group", "The groups.").Data(Gives(&GroupService::Index)),
        Op("POST", "/api/v1/groups", "group", "Adds a group (a class).")
            .Body(Takes<dto::GroupReq>())
            .Rules(dto::kGroupReqRules),
        Op("DELETE", "/api/v1/groups/{id}", "group", "Deletes a group."),
        Op("PUT", "/api/v1/groups/{id}", "group", "Renames a group.")
            .Body(Takes<dto::GroupReq>())
            .Rules(dto::kGroupReqRules),
        // Participant sign-in.
        Op("POST", "/api/v1/token-peserta/generate", "peserta-auth",
           "Participant sign-in on a registered device: exam number, password, device id.")
            .Body(Takes<dto::AuthPesertaReq>())
            .Reply(Answer::kPesertaLogin)
            .Data(Gives(&AuthPesertaService::Authenticate)),
        Op("GET", "/api/v1/token-peserta/validate", "peserta-auth", "The signed-in participant.")
            .Data(Gives<dto::PesertaData>())
            .NoService(),
        Op("POST", "/api/v1/token-peserta/revoke", "peserta-auth",
           "Participant sign-out; while an attempt runs the logout code is needed.")
            .Body(Takes<dto::RevokePesertaReq>()),
        // The exam, as a participant takes it.
        Op("GET", "/api/v1/ujian-peserta/jadwal", "ujian", "Today's schedules of the participant.")
            .Data(Gives(&JadwalPesertaService::Index)),
        Op("POST", "/api/v1/ujian-peserta/enroll", "ujian",
           "Enters a schedule with today's exam token.")
            .Body(Takes<dto::EnrollReq>()),
        Op("GET", "/api/v1/ujian-peserta/inquiry", "ujian", "The entered exam, before it starts.")
            .Data(Gives(&SiswaUjianPesertaService::Index)),
        Op("GET", "/api/v1/ujian-peserta/start", "ujian",
           "Starts the entered exam: the paper is drawn and the clock runs."),
        Op("GET", "/api/v1/ujian-peserta/delta", "ujian",
           "The running paper: time left, every answer slot with its question and stored answer.")
            .Reply(Answer::kDelta)
            .Data(Gives(&JawabanPesertaService::Index)),
        Op("POST", "/api/v1/ujian-peserta/submit", "ujian",
           "Stores the answer of one slot (jawab: the answer written for its question type).")
            .Body(Takes<dto::JawabanSubmit>()),
        Op("POST", "/api/v1/ujian-peserta/ragu", "ujian", "Marks a slot as doubtful or not.")
            .Body(Takes<dto::RaguReq>()),
        Op("POST", "/api/v1/ujian-peserta/finish", "ujian", "Finishes the attempt; it is scored."),
        Op("GET", "/api/v1/ujian-peserta/result", "ujian", "The participant's own results.")
            .Data(Gives(&HasilUjianPesertaService::Index)),
        Op("POST", "/api/v1/ujian-peserta/next-part", "ujian",
           "Moves on to the paper's next part."),
        Op("POST", "/api/v1/ujian-peserta/release-transition", "ujian",
           "Ends the wait between two parts."),
        Op("POST", "/api/v1/ujian-peserta/upload", "ujian",
           "Adds an image (a data URL) to an essay answer.")
            .Body(Takes<dto::UploadAnswerReq>())
            .Data(Gives(&JawabanPesertaService::Upload)),
        // Subjects and competences.
        Op("GET", "/api/v1/matpels-select", "matpel", "Every subject, short.")
            .Data(Gives(&MatpelService::Select)),
        Op("GET", "/api/v1/matpels", "matpel", "The subjects.").Data(Gives(&MatpelService::Index)),
        Op("POST", "/api/v1/matpels", "matpel", "Adds a subject.")
            .Body(Takes<dto::MatpelReq>())
            .Rules(dto::kMatpelReqRules),
        Op("PUT", "/api/v1/matpels/{id}", "matpel", "Changes a subject.")
            .Body(Takes<dto::MatpelReq>())
            .Rules(dto::kMatpelReqRules),
        Op("DELETE", "/api/v1/matpels/{id}", "matpel",
           "Deletes subjects (id: one id or several, comma-separated)."),
        Op("POST", "/api/v1/matpels-delete", "matpel", "Deletes subjects by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/matpels-master", "matpel", "Imports subjects from a workbook.")
            .Form({upload}),
        Op("GET", "/api/v1/competences-select", "competence", "Every competence, short.")
            .Data(Gives(&CompetenceService::Select)),
        Op("GET", "/api/v1/competences", "competence", "The competences with their items.")
            .Data(Gives(&CompetenceService::Index)),
        Op("POST", "/api/v1/competences", "competence", "Adds a competence.")
            .Body(Takes<dto::CompetenceReq>())
            .Rules(dto::kCompetenceReqRules),
        Op("GET", "/api/v1/competences/{id}", "competence", "A competence.")
            .Data(Gives(&CompetenceService::Show)),
        Op("PUT", "/api/v1/competences/{id}", "competence", "Changes a competence.")
            .Body(Takes<dto::CompetenceReq>())
            .Rules(dto::kCompetenceReqRules),
        Op("DELETE", "/api/v1/competences/{id}", "competence", "Deletes a competence."),
        Op("POST", "/api/v1/competences/upload-master", "competence",
           "Imports competences from a workbook.")
            .Form({upload}),
        Op("POST", "/api/v1/competence-items", "competence", "Adds an item to a competence.")
            .Body(Takes<dto::CompetenceItemReq>())
            .Rules(dto::kCompetenceItemReqRules),
        Op("PUT", "/api/v1/competence-items/{id}", "competence", "Changes an item.")
            .Body(Takes<dto::CompetenceItemReq>())
            .Rules(dto::kCompetenceItemReqRules),
        Op("PUT", "/api/v1/competence-items-switch", "competence", "Swaps two items' places.")
            .Body(Takes<dto::CompetenceSwitchReq>()),
        Op("DELETE", "/api/v1/competence-items/{id}", "competence", "Deletes an item."),
        // Participants.
        Op("GET", "/api/v1/pesertas-select", "peserta", "Participants, short, for pickers.")
            .Data(Gives(&PesertaService::Select))
            .Query({{"group_id", "string", "a group's id"},
                    {"jurusan_id", "string", "a major's id"},
                    {"no_ujian", "string", "part of the exam number"},
                    {"room_id", "string", "a room's id"},
                    {"event_id", "string", "an event's id"},
                    {"sesi", "integer", "a session"}}),
        Op("GET", "/api/v1/pesertas", "peserta", "A page of participants.")
            .Data(Gives(&PesertaService::Index))
            .Query({{"groupId", "string", "a group's id"},
                    {"jurusanId", "string", "a major's id"},
                    {"noUjian", "string", "part of the exam number"},
                    {"status", "integer", "1 active, 0 blocked; absent: both"}})
            .Paged(),
        Op("GET", "/api/v1/pesertas-login", "peserta", "A page of the signed-in participants.")
            .Data(Gives(&PesertaService::IndexLogin))
            .Query({{"groupId", "string", "a group's id"},
                    {"jurusanId", "string", "a major's id"},
                    {"no_ujian", "string", "part of the exam number"},
                    {"roomId", "string", "a room's id"}})
            .Paged(),
        Op("POST", "/api/v1/pesertas-login/reset", "peserta",
           "Signs participants out of their devices.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/pesertas", "peserta",
           "Adds a participant; status 1 active, 0 blocked (a blocked one cannot sign in).")
            .Body(Takes<dto::CreatePesertaReq>())
            .Rules(dto::kCreatePesertaReqRules),
        Op("POST", "/api/v1/pesertas/delete", "peserta", "Deletes participants by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/pesertas-photos", "peserta",
           "Sets participants' photos from an archive of images named by exam number.")
            .Form({{"photos", "file", "an archive (.zip) of images named <exam number>.jpg"}}),
        Op("POST", "/api/v1/pesertas-master", "peserta", "Imports participants from a workbook.")
            .Form({upload}),
        Op("PUT", "/api/v1/pesertas/{id}", "peserta", "Changes a participant.")
            .Body(Takes<dto::CreatePesertaReq>())
            .Rules(dto::kCreatePesertaReqRules),
        Op("POST", "/api/v1/pesertas-activate", "peserta", "Activates participants.")
            .Body(Takes<dto::IdsReq>())
            .Reply(Answer::kBare422),
        Op("POST", "/api/v1/pesertas-in-activate", "peserta", "Blocks participants with a reason.")
            .Body(Takes<dto::BlockReq>()),
        Op("POST", "/api/v1/pesertas-regenerate-password", "peserta",
           "Gives participants new random passwords.")
            .Body(Takes<dto::IdListReq>()),
        // Majors and religions.
        Op("GET", "/api/v1/jurusans-select", "jurusan", "Every major.")
            .Data(Gives(&JurusanService::Select)),
        Op("POST", "/api/v1/jurusans", "jurusan", "Adds a major.")
            .Body(Takes<dto::JurusanReq>())
            .Rules(dto::kJurusanReqRules),
        Op("DELETE", "/api/v1/jurusans/{id}", "jurusan", "Deletes a major."),
        Op("PUT", "/api/v1/jurusans/{id}", "jurusan", "Changes a major.")
            .Body(Takes<dto::JurusanReq>())
            .Rules(dto::kJurusanReqRules),
        Op("GET", "/api/v1/agamas-select", "jurusan", "Every religion (a participant names one).")
            .Data(Gives(&AgamaService::Select)),
        // Staff accounts.
        Op("GET", "/api/v1/users-select", "user", "Every staff user, short.")
            .Data(Gives(&UserService::Select)),
        Op("PUT", "/api/v1/users-me", "user",
           "Changes the signed-in user's own name, e-mail or password (the role stays).")
            .Body(Takes<dto::UserReq>()),
        Op("GET", "/api/v1/users", "user", "The staff users.").Data(Gives(&UserService::Index)),
        Op("POST", "/api/v1/users", "user", "Adds a staff user (role EVIL, OPRA or EVAL).")
            .Body(Takes<dto::UserReq>())
            .Rules(dto::kUserCreateRules),
        Op("DELETE", "/api/v1/users/{id}", "user",
           "Deletes staff users (id: one id or several, comma-separated)."),
        Op("POST", "/api/v1/users-delete", "user", "Deletes staff users by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("PUT", "/api/v1/users/{id}", "user", "Changes a staff user.")
            .Body(Takes<dto::UserReq>())
            .Rules(dto::kUserReqRules),
        Op("POST", "/api/v1/users-master", "user", "Imports staff users from a workbook.")
            .Form({upload}),
        // Files.
        Op("POST", "/api/v1/medias", "media",
           "Stores an image pasted into the editor (a data URL); data is its address.")
            .Body(Takes<dto::CreateMediaReq>())
            .Data(Gives(&MediaService::Store)),
        Op("POST", "/api/v1/medias-bin", "media",
           "Stores a file of a bank (audio, support files); data is its address.")
            .Form({{"file", "file", "the file"}, {"parent_id", "string", "the bank's id"}})
            .Data(Gives(&MediaService::Store)),
        // Correction.
        Op("GET", "/api/v1/evaluations", "evaluation",
           "The banks with answers waiting for a hand correction.")
            .Data(Gives(&EvaluationService::Index))
            .Query({{"ts", "integer", "the question type: 2 essay (default)"}}),
        Op("GET", "/api/v1/evaluations/{id}", "evaluation",
           "A page of a bank's answers to correct.")
            .Data(Gives(&EvaluationService::Answers))
            .Query({{"qt", "integer", "the question type"}})
            .Paged(),
        Op("POST", "/api/v1/evaluations", "evaluation",
           "Corrects one answer: point is the share of the question's weight, 0 to 1.")
            .Body(Takes<dto::EvaluationReq>())
            .Own({{412, "12", "Field point harus di antara 0 dan 1"}}),
        Op("GET", "/api/v1/evaluations/{id}/ai-check", "evaluation",
           "Asks the AI provider for an opinion on an answer.")
            .Data(Gives(&EvaluationService::AiCheck)),
        Op("POST", "/api/v1/evaluations/{id}/answer-paper", "evaluation",
           "Reads an archive of scanned answer papers.")
            .Form({{"master", "file", "an archive (.zip) of scanned papers"}})
            .Data(Gives(&EvaluationService::StorePaper)),
        Op("POST", "/api/v1/evaluations/{id}/code-paper", "evaluation",
           "Gives a scanned paper its answer code.")
            .Body(Takes<dto::EvaluationPaperCodeReq>()),
        // Settings.
        Op("GET", "/api/v1/settings", "setting", "The public settings of a package.")
            .Data(Gives(&SettingService::PackagedSetting))
            .Query({{"pc", "string", "the package code (required)"}})
            .Own({{400, "", ""}}),
        Op("GET", "/api/v1/settings/codes", "setting", "Settings by code.")
            .Data(Gives(&SettingService::Show))
            .Query({{"pc", "string", "setting codes, comma-separated (required)"}})
            .Own({{400, "", ""}}),
        Op("PATCH", "/api/v1/settings", "setting", "Changes settings: a list of code and value.")
            .Body(Takes<std::vector<dto::SettingData>>()),
        // Summaries and results.
        Op("GET", "/api/v1/banksoal-summary", "summary", "A page of the banks' item analyses.")
            .Data(Gives(&BanksoalSummaryService::Index))
            .Query(kBankFilter)
            .Paged(),
        Op("GET", "/api/v1/banksoal-summary/{id}", "summary", "A bank's item analysis.")
            .Data(Gives(&BanksoalSummaryService::Show)),
        Op("POST", "/api/v1/banksoal-summary/{id}", "summary", "Computes a bank's item analysis."),
        Op("GET", "/api/v1/banksoal-summary/{id}/excel", "summary",
           "Writes the analysis workbook; data is its address under /wormhole.")
            .Data(Gives(&BanksoalSummaryService::Excel)),
        Op("POST", "/api/v1/soal-summary/{id}", "summary",
           "Computes the per-question analysis of a bank."),
        Op("GET", "/api/v1/ledger-pesertas", "result", "A page of the participants' ledger.")
            .Data(Gives(&LedgerPesertaService::Index))
            .Query(kLedgerFilter)
            .Paged(),
        Op("GET", "/api/v1/ledger-pesertas/excel", "result",
           "Writes the ledger workbook; data is its address under /wormhole.")
            .Data(Gives(&LedgerPesertaService::Excel))
            .Query(With(kLedgerFilter, {"code", "string", "the workbook layout"})),
        Op("GET", "/api/v1/hasil-ujians", "result", "A page of a schedule's results.")
            .Data(Gives(&HasilUjianService::Index))
            .Query(kResultFilter)
            .Paged(),
        Op("GET", "/api/v1/hasil-ujians/excel", "result",
           "Writes the results workbook; data is its address under /wormhole.")
            .Data(Gives(&HasilUjianService::Excel))
            .Query(With(kResultFilter,
                        {"excel_type", "string",
                         "the layout (required): \"1\" the points of every answer, \"2\" the "
                         "chosen options' labels against the key, \"3\" points per competence "
                         "item"})),
        Op("GET", "/api/v1/hasil-ujians/{id}", "result", "One result with its answers.")
            .Data(Gives(&HasilUjianService::Show)),
        Op("POST", "/api/v1/hasil-ujians/{id}/regenerate", "result",
           "Scores every attempt of a schedule again."),
        // Exam tokens and attempts.
        Op("GET", "/api/v1/tokens", "token", "Today's exam tokens.")
            .Data(Gives(&TokenService::Index)),
        Op("POST", "/api/v1/tokens", "token", "Makes a new exam token."),
        Op("GET", "/api/v1/siswa-ujians", "siswa-ujian", "A page of the attempts of a schedule.")
            .Data(Gives(&SiswaUjianService::Index))
            .Query({{"jadwal_id", "string", "the schedule"},
                    {"group_id", "string", "a group's id"},
                    {"peserta", "string", "part of a participant's name or exam number"},
                    {"status", "integer", "only attempts in this state"}})
            .Paged(),
        Op("POST", "/api/v1/siswa-ujians-finish", "siswa-ujian", "Finishes attempts by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/siswa-ujians-reset", "siswa-ujian",
           "Resets attempts by id: the participant may start again.")
            .Body(Takes<dto::IdListReq>()),
        // Menus and role menus.
        Op("GET", "/api/v1/menus", "role", "The catalogue of action codes.")
            .Data(Gives(&MenuService::Index)),
        Op("GET", "/api/v1/role-menus", "role", "The action codes of each role.")
            .Data(Gives(&RoleMenuService::Index)),
        Op("POST", "/api/v1/role-menus", "role", "Sets a role's action codes.")
            .Body(Takes<dto::RoleMenuData>()),
        // Devices and the exam browser.
        Op("POST", "/api/v1/zux-browser/devices", "device",
           "Registers a device; the exam browser's extension proves itself with the secret.")
            .Body(Takes<dto::DeviceReq>())
            .Own({{401, "", ""}}),
        Op("GET", "/api/v1/zux-browser/start", "device",
           "A liveness answer for the exam browser: the text 123.")
            .As(Kind::kText)
            .Text("123")
            .NoService(),
        Op("POST", "/api/v1/devices/verified", "device", "Verifies a device.")
            .Body(Takes<dto::DeviceVerifiedReq>()),
        Op("POST", "/api/v1/zux-browser/focus-devices", "device",
           "The exam browser tells that a device lost or regained focus; enough losses block the "
           "participant.")
            .Body(Takes<dto::FocusChange>())
            .As(Kind::kBare)
            .Own({{500, "", ""}}),
        Op("POST", "/api/v1/zux-browser/c-visibility", "device",
           "The participant's page tells that it was hidden or shown (the same count).")
            .Body(Takes<dto::FocusChange>())
            .As(Kind::kBare)
            .Own({{500, "", ""}}),
        Op("GET", "/ws/message", "supervision", "").As(Kind::kSocket).NoService(),
        // The server itself.
        Op("GET", "/api/v1/matrix", "server", "The server's clock, host name and version.")
            .Data(Gives(&MatrixService::Index)),
        // Group members, sessions and rooms.
        Op("GET", "/api/v1/group-members", "group", "A page of a group's members.")
            .Data(Gives(&GroupMemberService::Index))
            .Query({{"group_id", "string", "the group"}})
            .Paged(),
        Op("POST", "/api/v1/group-members", "group", "Adds participants to a group.")
            .Body(Takes<dto::CreateGroupMemberReq>())
            .Rules(dto::kCreateGroupMemberReqRules),
        Op("POST", "/api/v1/group-members/delete", "group", "Removes group members by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/group-members/upload-master", "group",
           "Imports group members from a workbook (id: the group; none: the groups the workbook "
           "names).")
            .Form({upload, {"id", "string", "the group's id"}}),
        Op("GET", "/api/v1/sesi-schedules", "sesi", "A page of a schedule's session plan.")
            .Data(Gives(&SesiScheduleService::Index))
            .Query({{"jadwalId", "string", "the schedule"}, {"sesi", "integer", "a session"}})
            .Paged(),
        Op("POST", "/api/v1/sesi-schedules", "sesi", "Puts participants into a session.")
            .Body(Takes<dto::SesiScheduleReq>()),
        Op("POST", "/api/v1/sesi-schedules/delete", "sesi", "Removes session entries by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/sesi-schedules/upload-master", "sesi",
           "Imports a schedule's sessions from a workbook.")
            .Form({upload, {"id", "string", "the schedule's id"}}),
        Op("POST", "/api/v1/sesi-schedules/copy-default", "sesi",
           "Gives a schedule the participants' own sessions.")
            .Query({{"jadwal_id", "string", "the schedule"}}),
        Op("GET", "/api/v1/rooms", "room", "The rooms.").Data(Gives(&RoomService::Index)),
        Op("POST", "/api/v1/rooms/upload-master", "room",
           "Imports rooms and their members from a workbook.")
            .Form({upload, {"id", "string", "the event's id"}}),
        Op("PATCH", "/api/v1/rooms", "room", "Renames rooms.")
            .Body(Takes<dto::RoomUpdateReq>())
            .Reply(Answer::kBare422),
        Op("GET", "/api/v1/room-members", "room", "The members of a room.")
            .Data(Gives(&RoomService::Members))
            .Query({{"roomId", "string", "the room"}, {"eventId", "string", "the event"}}),
        Op("DELETE", "/api/v1/room-members/{id}", "room",
           "Removes room members (id: one id or several, comma-separated)."),
        // Backups.
        Op("GET", "/api/v1/backups", "backup", "The stored backups.")
            .Data(Gives(&BackupService::Index)),
        Op("POST", "/api/v1/backups", "backup", "Restores the whole install from a backup archive.")
            .Form({{"master", "file", "the backup archive (.zip)"}}),
        Op("GET", "/api/v1/backup-generate", "backup", "Writes a backup of the whole install."),
        Op("DELETE", "/api/v1/backups/{id}", "backup", "Deletes a backup."),
        Op("GET", "/api/v1/delete-transaction", "backup",
           "Deletes every attempt, answer and result (the exam period is over)."),
        Op("GET", "/api/v1/info-features", "server",
           "Feature code to the address of its information file.")
            .Data(Gives(&InfoFeatureService::Index)),
        Op("GET", "/api/v1/shortcuts", "shortcut", "The shortcuts.")
            .Data(Gives(&ShortcutService::Index)),
        Op("POST", "/api/v1/shortcuts", "shortcut", "Adds a shortcut.")
            .Body(Takes<dto::ShortcutRequest>())
            .Reply(Answer::kBare422),
        Op("DELETE", "/api/v1/shortcuts/{id}", "shortcut", "Deletes a shortcut."),
        // The AI chat.
        Op("GET", "/api/v1/prompt-receive", "prompt", "")
            .As(Kind::kStream)
            .Query({{"ticket", "string", "the ticket POST /api/v1/prompt gave"},
                    {"sessionId", "string", "the chat session"},
                    {"locationId", "string", "where the chat is held"}})
            .Own({{401, "01", "unauthenticated"}})
            .NoService(),
        Op("POST", "/api/v1/prompt", "prompt",
           "Sends a chat message; the reply comes as an event stream from prompt-receive with the "
           "ticket.")
            .Body(Takes<dto::PromptRequest>())
            .Reply(Answer::kReaderWords)
            .Data(Gives(&PromptService::Send)),
        Op("POST", "/api/v1/prompt/generate-question", "prompt",
           "Has the AI provider write questions into a bank.")
            .Body(Takes<dto::GenerateSoalReq>())
            .Rules(dto::kGenerateSoalReqRules),
    };
}

// ---------------------------------------------------------------------------
// The document.

const char* kIntro =
    R"(The JSON API of the examination server. Every JSON reply is the envelope {"code","timestamp","message","data"}: code "00" and message "success" when it worked, "01" for a failure, "12" for a failed validation (HTTP 412, data: field name to its messages), "17" when no exam is running (the paper read). timestamp is the server's local time in RFC 3339.

Staff sign in with POST /api/v1/token/generate and send the token as "Authorization: Bearer <token>". Most staff routes also need an action code of the user's role (the security requirement names it; GET /api/v1/menus lists them, the role menus grant them). Participants sign in with POST /api/v1/token-peserta/generate on a registered device (POST /api/v1/zux-browser/devices) and send their own token the same way. The exam browser sends the install's secret (setting SECRET_ZUX_BROWSER) as its bearer.

Paged lists take page (default 1) and perPage (default 35) and answer {per_page,current_page,last_page,from,to,total,data}.

Request bodies are read leniently: unknown keys are ignored and a missing or null key is empty. A body that cannot be read at all is a bare 400 unless the route says otherwise. A value too long for its column is a bare 400 as well.

A failed step of a service answers 500 with code "01" and the step's fixed text as message (the list is under x-error-texts); a failure of the database or the system answers "terjadi kesalahan pada server, kode permintaan: <request id>" and the request id is also the X-Request-ID header.

Beside the API the server serves the participants' front end at /, the staff front end at /adm and the storage folder at /wormhole (addresses that data of workbook and archive routes point to). Every reply allows any origin (Access-Control-Allow-Origin: *) and a CORS preflight (OPTIONS with Access-Control-Request-Method) of any path answers 204. Any route may also answer the web layer's bare statuses: 404 for an unknown route, 405, 408 for a body that stalls, 413 for a body over its limit, 429 when the rate limit is on and exceeded, 503 while the server stops.

See docs/exam-day.md for a whole exam walked through with curl.)";

const char* kSocketText =
    R"(The supervision websocket, registered only when SERVER_WS_ACTIVE is on. Connect with the query parameter act="<token>;<kind>": kind "00" for a participant's token (the exam page), anything else (such as "01") for a staff token whose role holds action code 0014A (a staff token without it is refused with 403 before the upgrade). Any other token is upgraded and closed at once.

Clients send nothing; text frames they send are ignored. Every frame the server sends is {"event": <name>, "data": <record>}:
- "ch-dt" (to staff): a participant connected or went away; data is WsDevice (is_active false and is_focus false once gone, a few seconds after the connection ended). A staff connection first receives one "ch-dt" for every participant connected at that moment.
- "fc-dt" (to staff): a participant's page lost or regained focus; data is WsFocus.
- "co-bk": a participant was blocked for leaving the page too often; the participant receives data = the reason text, staff receive WsFocus with is_focus false.
The server pings every few seconds; a peer silent for three periods is closed. A connection whose queue holds 64 frames drops further ones.)";

const char* kStreamText =
    R"(The AI chat's reply as server-sent events (text/event-stream). POST /api/v1/prompt answers a ticket; GET this route once with that ticket and the same sessionId (the ticket is single-use and expires; a wrong or used one answers 401 "unauthenticated").

Events, each "event: <name>\ndata: <text>\n\n":
- START, data "start sending the message";
- MSG, one per piece of the reply, data the piece's UTF-8 text in base64url ("-" and "_" for "+" and "/", "=" padding kept);
- END, data empty, after which the stream ends.
Pieces come only while AI is on and the session's last message still waits for its reply; otherwise START is followed by END. The ticket is good for 60 seconds. A session that cannot be read ends the stream after START without END.)";

bj::object Envelopes(Schemas& s, const std::string& validation_text) {
    bj::object out;
    bj::object ts{{"type", "string"}, {"description", "the server's local time, RFC 3339"}};
    s.Named("Success",
            bj::object{{"type", "object"},
                       {"properties", bj::object{{"code", bj::object{{"const", "00"}}},
                                                 {"timestamp", ts},
                                                 {"message", bj::object{{"const", "success"}}},
                                                 {"data", bj::object{}}}},
                       {"required", bj::array{"code", "timestamp", "message", "data"}},
                       {"additionalProperties", false}});
    s.Named("Failure",
            bj::object{{"type", "object"},
                       {"properties", bj::object{{"code", bj::object{{"enum", {"01", "17"}}}},
                                                 {"timestamp", ts},
                                                 {"message", Type("string")},
                                                 {"data", bj::object{{"const", ""}}}}},
                       {"required", bj::array{"code", "timestamp", "message", "data"}},
                       {"additionalProperties", false}});
    s.Named(
        "Invalid",
        bj::object{
            {"type", "object"},
            {"properties",
             bj::object{
                 {"code", bj::object{{"const", "12"}}},
                 {"timestamp", ts},
                 {"message", bj::object{{"const", validation_text}}},
                 {"data", bj::object{{"type", "object"},
                                     {"description", "field name to its messages"},
                                     {"additionalProperties",
                                      bj::object{{"type", "array"}, {"items", Type("string")}}}}}}},
            {"required", bj::array{"code", "timestamp", "message", "data"}},
            {"additionalProperties", false}});
    return out;
}

// One reply of a status: its descriptions and schemas, merged as the
// route's steps add them.
struct Answers {
    std::vector<std::string> about;
    std::vector<bj::value> json;  // envelope schemas
    bool text = false;            // a plain-text body (the reason phrase)
    std::set<std::string> seen;

    void Json(bj::value schema, std::string what) {
        std::string key = util::json::Write(schema);
        if (seen.insert(key).second) {
            json.push_back(std::move(schema));
        }
        Note(std::move(what));
    }
    void Note(std::string what) {
        if (seen.insert("#" + what).second) {
            about.push_back(std::move(what));
        }
    }
};

bj::value FailureWith(std::string_view code, std::string_view message) {
    bj::object props{{"code", bj::object{{"const", code}}}};
    if (!message.empty()) {
        props["message"] = bj::object{{"const", message}};
    }
    return bj::object{
        {"allOf", bj::array{Schemas::Ref("Failure"), bj::object{{"properties", props}}}}};
}

std::string OpenApiPath(std::string_view registered) {
    std::string out;
    std::size_t i = 0;
    while (i < registered.size()) {
        if (registered[i] == ':' && i > 0 && registered[i - 1] == '/') {
            auto end = registered.find('/', i);
            if (end == std::string_view::npos) {
                end = registered.size();
            }
            out += "{" + std::string(registered.substr(i + 1, end - i - 1)) + "}";
            i = end;
        } else {
            out += registered[i++];
        }
    }
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The body schema with the route's rules on top of the record's.
bj::value BodySchema(Schemas& s, const Op& op) {
    bj::value base = op.body(s);
    if (op.rules.empty() && op.one_of.empty()) {
        return base;
    }
    const auto& comp = s.Components();
    std::string ref(base.at("$ref").as_string());
    const bj::object& rec = comp.at(ref.substr(ref.rfind('/') + 1)).as_object();
    const bj::object& props = rec.at("properties").as_object();
    bj::object more;
    bj::array required;
    for (const auto& rule : op.rules) {
        bj::object p;
        const bj::value& member = props.at(rule.field);
        std::string type;
        if (member.is_object() && member.as_object().contains("type")) {
            const auto& t = member.at("type");
            type = t.is_string() ? std::string(t.as_string()) : std::string(t.at(0).as_string());
        }
        std::string_view rules = rule.rules;
        while (!rules.empty()) {
            auto comma = rules.find(',');
            std::string_view one = rules.substr(0, comma);
            rules = comma == std::string_view::npos ? "" : rules.substr(comma + 1);
            auto eq = one.find('=');
            std::string_view name = one.substr(0, eq);
            std::string_view param = eq == std::string_view::npos ? "" : one.substr(eq + 1);
            if (name == "required") {
                required.emplace_back(rule.field);
                if (type == "string") {
                    p["minLength"] = 1;
                } else if (type == "integer" || type == "number") {
                    p["not"] = bj::object{{"const", 0}};
                }
            } else if (name == "email") {
                p["format"] = "email";
            } else if (name == "uuid" || name == "uuid4") {
                p["format"] = "uuid";
            } else if (name == "min" || name == "max") {
                long long n = std::stoll(std::string(param));
                if (type == "array") {
                    p[name == "min" ? "minItems" : "maxItems"] = n;
                } else {
                    p[name == "min" ? "minimum" : "maximum"] = n;
                }
            }
        }
        p["description"] = "rules: " + std::string(rule.rules);
        more[rule.field] = p;
    }
    for (const auto& [member, values] : op.one_of) {
        auto& p = more[member];
        if (p.is_null()) {
            p = bj::object{};
        }
        bj::array list;
        for (auto v : values) {
            list.emplace_back(v);
        }
        p.as_object()["enum"] = list;
    }
    bj::object extra{{"properties", more}};
    if (!required.empty()) {
        extra["required"] = required;
    }
    return bj::object{{"allOf", bj::array{base, extra}}};
}

bj::object Operation(Schemas& s, const Op& op, const middleware::RouteGuard* guard) {
    bj::object o;
    o["tags"] = bj::array{op.tag};
    o["operationId"] = Lower(op.method) + OpenApiPath(op.path);
    if (op.kind == Kind::kSocket) {
        o["summary"] = "The supervision websocket.";
        o["description"] = kSocketText;
    } else if (op.kind == Kind::kStream) {
        o["summary"] = "The AI chat's reply as an event stream.";
        o["description"] = kStreamText;
    } else {
        o["summary"] = op.summary;
    }

    bj::array params;
    std::string_view path = op.path;
    for (std::size_t at = path.find('{'); at != std::string_view::npos;
         at = path.find('{', at + 1)) {
        auto end = path.find('}', at);
        params.push_back(bj::object{{"name", path.substr(at + 1, end - at - 1)},
                                    {"in", "path"},
                                    {"required", true},
                                    {"schema", Type("string")}});
    }
    auto query = [&](const Field& f) {
        params.push_back(bj::object{
            {"name", f.name}, {"in", "query"}, {"description", f.about}, {"schema", Type(f.type)}});
    };
    if (op.paged) {
        query({"page", "integer", "the page, from 1 (default 1)"});
        query({"perPage", "integer", "rows per page (default 35)"});
    }
    for (const auto& f : op.query) {
        query(f);
    }
    if (op.kind == Kind::kSocket) {
        query({"act", "string", "\"<token>;00\" for a participant, \"<token>;01\" for staff"});
    }
    if (!params.empty()) {
        o["parameters"] = params;
    }

    std::map<int, Answers> replies;
    auto bare = [&](int status, std::string what) {
        replies[status].text = true;
        replies[status].Note(std::move(what));
    };

    if (op.body != nullptr) {
        o["requestBody"] = bj::object{
            {"required", true},
            {"content",
             bj::object{{"application/json", bj::object{{"schema", BodySchema(s, op)}}}}}};
        switch (op.answer) {
            case Answer::kReaderWords:
            case Answer::kSoalCreate:
                replies[400].Json(FailureWith("01", ""),
                                  "a body that cannot be read: the reader's words as message");
                break;
            case Answer::kBare422:
                bare(422, "a body that cannot be read");
                break;
            default:
                bare(400, "a body that cannot be read");
                break;
        }
        if (!op.rules.empty()) {
            replies[412].Json(Schemas::Ref("Invalid"), "the body breaks a rule");
        }
    } else if (!op.form.empty()) {
        bj::object props;
        bj::array required;
        for (const auto& f : op.form) {
            if (f.type == "file") {
                props[f.name] = bj::object{{"type", "string"},
                                           {"contentMediaType", "application/octet-stream"},
                                           {"description", f.about}};
                required.emplace_back(f.name);
            } else {
                props[f.name] = bj::object{{"type", f.type}, {"description", f.about}};
            }
        }
        o["requestBody"] = bj::object{
            {"required", true},
            {"content", bj::object{{"multipart/form-data",
                                    bj::object{{"schema", bj::object{{"type", "object"},
                                                                     {"properties", props},
                                                                     {"required", required}}}}}}}};
        bare(400, "no file under the form's field, or a form that cannot be read");
    }

    // The guard.
    if (guard != nullptr) {
        switch (guard->guard) {
            case middleware::Guard::kCode:
                o["security"] = bj::array{bj::object{{"staff", bj::array{guard->code}}}};
                o["x-action-code"] = guard->code;
                replies[403].Json(FailureWith("01", domain::ErrMenuDenied().message),
                                  "the role lacks action code " + std::string(guard->code));
                replies[403].Json(FailureWith("01", domain::ErrEntryNotFound().message),
                                  "no menus are loaded for the role");
                [[fallthrough]];
            case middleware::Guard::kUser:
                if (guard->guard == middleware::Guard::kUser) {
                    o["security"] = bj::array{bj::object{{"staff", bj::array{}}}};
                }
                replies[401].Json(FailureWith("01", "unauthenticated"), "no bearer token");
                replies[400].Json(FailureWith("01", "error when solve user credential"),
                                  "a token that is unknown or has expired");
                break;
            case middleware::Guard::kPeserta: {
                o["security"] = bj::array{bj::object{{"participant", bj::array{}}}};
                const char* expired = "[CD:41] Waktu login telah berakhir, silakan login kembali";
                replies[401].Json(FailureWith("01", expired), "no bearer token");
                replies[400].Json(FailureWith("01", expired),
                                  "a token that is unknown or has expired");
                break;
            }
            case middleware::Guard::kBrowser:
                o["security"] = bj::array{bj::object{{"examBrowser", bj::array{}}}};
                bare(401, "not the exam-browser secret");
                break;
            case middleware::Guard::kNone:
                o["security"] = bj::array{bj::object{}};
                break;
        }
    }

    // The route's own answers.
    for (const auto& own : op.own) {
        if (own.code.empty()) {
            bare(own.status, "refused by the route's own check");
        } else if (own.code == "12") {
            replies[own.status].Json(Schemas::Ref("Invalid"),
                                     "field check: " + std::string(own.message));
        } else {
            replies[own.status].Json(FailureWith(own.code, own.message),
                                     "message \"" + std::string(own.message) + "\"");
        }
    }
    if (op.answer == Answer::kLogin) {
        replies[400].Json(FailureWith("01", domain::ErrUserNotFound().message), "unknown user");
    }
    if (op.answer == Answer::kPesertaLogin) {
        replies[400].Json(FailureWith("01", ""), "the sign-in was refused: the reason as message");
    }
    if (op.answer == Answer::kDelta) {
        replies[400].Json(FailureWith("17", domain::ErrUjianNotFound().message),
                          "no exam is running");
    }
    if (op.answer == Answer::kSoalCreate) {
        replies[400].Json(FailureWith("01", domain::ErrBanksoalNotFound().message), "unknown bank");
    }
    if (op.service) {
        if (op.kind == Kind::kBare) {
            bare(500, "a step failed");
        } else {
            replies[500].Json(FailureWith("01", ""), "a step failed: its fixed text as message");
        }
        bare(400, "a value the database cannot store");
    }

    bare(400, "a path or query that is not UTF-8");

    // Success.
    bj::object ok;
    switch (op.kind) {
        case Kind::kEnvelope: {
            bj::value data = op.data != nullptr ? op.data(s) : bj::object{{"const", ""}};
            ok["description"] = "success";
            ok["content"] = bj::object{
                {"application/json",
                 bj::object{{"schema",
                             bj::object{{"allOf",
                                         bj::array{Schemas::Ref("Success"),
                                                   bj::object{{"properties",
                                                               bj::object{{"data", data}}}}}}}}}}};
            break;
        }
        case Kind::kText:
            ok["description"] = "the text " + std::string(op.text);
            ok["content"] =
                bj::object{{"text/plain", bj::object{{"schema", bj::object{{"const", op.text}}}}}};
            break;
        case Kind::kBare:
            ok["description"] = "done, or nothing to do";
            ok["content"] =
                bj::object{{"text/plain", bj::object{{"schema", bj::object{{"const", "OK"}}}}}};
            break;
        case Kind::kStream:
            ok["description"] = "the event stream";
            ok["content"] =
                bj::object{{"text/event-stream", bj::object{{"schema", Type("string")}}}};
            break;
        case Kind::kSocket:
            break;
    }
    bj::object responses;
    if (op.kind == Kind::kSocket) {
        responses["101"] = bj::object{{"description", "switched to the websocket"}};
        responses["403"] = bj::object{
            {"description", "a staff token without action code 0014A"},
            {"content", bj::object{{"text/plain", bj::object{{"schema", Type("string")}}}}}};
        responses["426"] = bj::object{
            {"description", "not an upgrade request"},
            {"content", bj::object{{"text/plain", bj::object{{"schema", Type("string")}}}}}};
    } else {
        responses["200"] = ok;
    }
    for (auto& [status, a] : replies) {
        bj::object r;
        std::string about;
        for (const auto& line : a.about) {
            about += (about.empty() ? "" : "; ") + line;
        }
        r["description"] = about;
        bj::object content;
        if (!a.json.empty()) {
            bj::value schema =
                a.json.size() == 1
                    ? a.json.front()
                    : bj::value(bj::object{{"anyOf", bj::array(a.json.begin(), a.json.end())}});
            content["application/json"] = bj::object{{"schema", schema}};
        }
        if (a.text) {
            content["text/plain"] = bj::object{{"schema", Type("string")}};
        }
        r["content"] = content;
        responses[std::to_string(status)] = r;
    }
    o["responses"] = responses;
    return o;
}

// Pretty-printed with two blanks, keys in insertion order, so the committed
// document reads and diffs line by line.
void Pretty(std::string& out, const bj::value& v, int depth) {
    auto indent = [&](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
    if (v.is_object() && !v.as_object().empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& kv : v.as_object()) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            indent(depth + 1);
            out += util::json::Write(bj::value(kv.key())) + ": ";
            Pretty(out, kv.value(), depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "}";
    } else if (v.is_array() && !v.as_array().empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& item : v.as_array()) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            indent(depth + 1);
            Pretty(out, item, depth + 1);
        }
        out += "\n";
        indent(depth);
        out += "]";
    } else {
        out += util::json::Write(v);
    }
}

bj::array ErrorTexts() {
    using namespace domain;
    bj::array out;
    for (auto* f : {ErrDataNotFound,
                    ErrValidation,
                    ErrInvalidTemplate,
                    ErrPermission,
                    ErrBanksoalNotFound,
                    ErrSoalNotFound,
                    ErrUjianNotFound,
                    ErrUjianInvalid,
                    ErrTokenInvalid,
                    ErrSesiInvalid,
                    ErrAnswerInvalid,
                    ErrRaceConditionError,
                    ErrPesertaAuthPFailed,
                    ErrDeviceNotRegistered,
                    ErrDeviceNotVerified,
                    ErrLoginNotAllowAgent,
                    ErrLogoutCodeInvalid,
                    ErrUserNotFound,
                    ErrAnswerAlreadyCorrect,
                    ErrBanksoalLocked,
                    ErrAiNotActive,
                    ErrAiServiceError,
                    ErrInvalidTemplateDocx,
                    ErrEntryNotFound,
                    ErrDeadline,
                    ErrMaxOptions,
                    ErrMaxImageOptions,
                    ErrSummaryNoConfig,
                    ErrNotPng,
                    ErrNotJpeg,
                    ErrOutsideStorage,
                    ErrPngEncode,
                    ErrImportTooLarge,
                    ErrNoHtmlFile,
                    ErrCropEncode,
                    ErrNoValidToken,
                    ErrGoogleInactive,
                    ErrPictureType,
                    ErrNoWordDocument,
                    ErrArchiveTooLarge,
                    ErrNotCropId,
                    ErrTemplateRows,
                    ErrTemplateCells,
                    ErrPackageSetting,
                    ErrSecretCheck,
                    ErrLoggedIn,
                    ErrRoleMenuJson,
                    ErrTokenCreate,
                    ErrBackupNoBanksoal,
                    ErrBackupNoZux,
                    ErrPasswordCreate,
                    ErrPhotoCount,
                    ErrPhotoSize,
                    ErrPhotoFolder,
                    ErrDocumentIdInvalid,
                    ErrAnswerImageSize,
                    ErrAnswerImageCount,
                    ErrPercent,
                    ErrNoSoal,
                    ErrWrongSecret,
                    ErrPauseNotActive,
                    ErrResumeNotPaused,
                    ErrEmailUsed,
                    ErrNotSupported,
                    ErrImageType,
                    ErrImageTooLarge,
                    ErrCropExpired,
                    ErrCodeNotFound,
                    ErrMenuDenied}) {
        out.emplace_back(f().message);
    }
    return out;
}

}  // namespace

std::string OpenApiDocument(const std::vector<web::RouteInfo>& registered,
                            std::vector<std::string>& problems) {
    Schemas s;
    Envelopes(s, domain::ErrValidation().message);
    s.Named("WsDevice", s.Of<dto::DeviceData>(Use::kReply));
    s.Named("WsFocus", s.Of<dto::FocusPesertaData>(Use::kReply));

    auto table = Table();
    std::map<std::string, const Op*> by_route;
    for (const auto& op : table) {
        if (!by_route.emplace(std::string(op.method) + " " + std::string(op.path), &op).second) {
            problems.push_back("described twice: " + std::string(op.method) + " " +
                               std::string(op.path));
        }
    }
    std::set<std::string> seen;
    bj::object paths;
    for (const auto& r : registered) {
        std::string key = r.method + " " + OpenApiPath(r.path);
        auto it = by_route.find(key);
        if (it == by_route.end()) {
            problems.push_back("registered but not described: " + r.method + " " + r.path);
            continue;
        }
        seen.insert(key);
        const auto* guard = middleware::FindRouteGuard(r.method, r.path);
        auto& item = paths[OpenApiPath(r.path)];
        if (item.is_null()) {
            item = bj::object{};
        }
        item.as_object()[Lower(r.method)] = Operation(s, *it->second, guard);
    }
    for (const auto& [key, op] : by_route) {
        if (seen.count(key) == 0) {
            problems.push_back("described but not registered: " + key);
        }
    }

    bj::object doc;
    doc["openapi"] = "3.1.0";
    doc["info"] = bj::object{{"title", "Orvandel CBT server API"},
                             {"version", "4.6.3"},
                             {"description", kIntro},
                             {"x-error-texts", ErrorTexts()}};
    doc["servers"] = bj::array{bj::object{{"url", "http://127.0.0.1:8080"}}};
    doc["paths"] = paths;
    doc["components"] = bj::object{
        {"schemas", s.Components()},
        {"securitySchemes",
         bj::object{{"staff", bj::object{{"type", "http"},
                                         {"scheme", "bearer"},
                                         {"description",
                                          "a staff token from POST /api/v1/token/generate; the "
                                          "requirement names the action code the role needs"}}},
                    {"participant",
                     bj::object{{"type", "http"},
                                {"scheme", "bearer"},
                                {"description",
                                 "a participant token from POST /api/v1/token-peserta/generate"}}},
                    {"examBrowser",
                     bj::object{{"type", "http"},
                                {"scheme", "bearer"},
                                {"description", "the install's SECRET_ZUX_BROWSER setting"}}}}}};
    std::string out;
    Pretty(out, doc, 0);
    out += "\n";
    return out;
}

}  // namespace api
