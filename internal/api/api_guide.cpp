/*
 * Builds the server's OpenAPI 3.1 document as pretty-printed JSON text. OpenApiDocument matches
 * the registered routes with the hand-written Table, and Operation turns each match into an entry
 * with its guard, inputs and replies. One Schemas object, shared through the run, collects named
 * components as record types are walked, and FaultBook adds the failure texts and remembers which
 * were referred to. The closing steps need that memory: leftover failures, examples, shared
 * responses and the removal of unreachable schemas come after the last operation. Mismatches
 * between routes, table and texts are gathered in problems.
 */
#include "internal/api/api_guide.hpp"

#include <array>
#include <boost/json.hpp>
#include <chrono>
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
#include "internal/api/api_examples.hpp"
#include "internal/api/api_guide_words.hpp"
#include "internal/api/record_notes.hpp"
#include "internal/api/reply.hpp"
#include "internal/config/test_settings.hpp"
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

// These traits let Of pick a branch by the shape of a member's type. The primary template answers
// false and a partial specialisation answers true for the exact wrapper, so a const or reference
// type would not match; Record and Members strip those with remove_cvref_t before they ask.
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
// A shared_ptr matches only when it points to const. One without const would fall through to the
// last branch of Of, where the static_assert asks for a described record.
template <typename T>
struct IsShared<std::shared_ptr<const T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
// Maps keyed by std::string match, since the member names of a JSON object are text. The default
// comparator is part of the match, so a map with a comparator of its own is not recognised.
template <typename T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <typename T>
struct IsArray : std::false_type {};
// The size is deduced as a second parameter, so an array of any length matches; Of reads the
// length back with tuple_size_v.
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// f(std::integral_constant<int, N>) for every question type N.
template <typename F>
void ForEachTipeSoal(F&& f) {
    // The int pack expands into one call per type: make_integer_sequence counts from 0, so with a
    // count of 16 the I + 1 turns 0 to 15 into types 1 to 16. The comma fold runs the calls left
    // to right, which keeps variants in type order. Each number arrives as an integral_constant,
    // so f can use it as a template argument.
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (f(std::integral_constant<int, I + 1>{}), ...);
    }
    (std::make_integer_sequence<int, dto::kTipeSoalCount>{});
}

// The schema with a description beside it (beside a $ref too, as 3.1 allows).
bj::value Described(bj::value schema, std::string_view about) {
    // A schema that is not an object has no room for a description and passes through unchanged,
    // as does one whose text is empty. A description that is already there is overwritten here,
    // unlike in Worded, which keeps it.
    if (schema.is_object() && !about.empty()) {
        schema.as_object()["description"] = about;
    }
    return schema;
}

// Joins number and label, so type 2 starts with "tipe_soal 2: ". The same text marks the type in
// questions, answers, editor records and counters, which lets a reader match them across the
// document.
std::string TipeSoalTitle(int n) {
    return "tipe_soal " + std::to_string(n) + ": " + std::string(dto::TipeSoalLabel(n));
}

// "dto::Pagination<dto::SoalData>" from the compiler's own spelling.
template <typename T>
std::string_view FullName() {
    // GCC spells the parameter as "[with T = X; ...]" and Clang as "[T = X]". Cutting after "T = "
    // and stopping at the first ';' or ']' gives X from both. The view stays valid after the
    // return, because __PRETTY_FUNCTION__ names a static array.
    std::string_view f = __PRETTY_FUNCTION__;
    // The text must contain "T = ": the + 4 below skips exactly those four characters and does not
    // test whether they were found.
    auto at = f.find("T = ");
    f.remove_prefix(at + 4);
    return f.substr(0, f.find_first_of(";]"));
}

// A component name: namespaces dropped, "Pagination<SoalData>" as
// "Pagination_SoalData".
std::string ComponentName(std::string_view full) {
    // word holds the identifier being read, out what is finished. For
    // "dto::Pagination<dto::SoalData>" the colons throw "dto" away, '<' moves "Pagination_" to
    // out, the inner "dto" is dropped as well, and '>' appends "SoalData", which gives
    // "Pagination_SoalData".
    std::string out, word;
    for (char c : full) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (c == ':') {
            // What stood before a colon was a namespace or an enclosing class. Two types that
            // differ only there end up with one component name, which the owner_ check in Record
            // catches.
            word.clear();
        } else if (c == '<' || c == ',') {
            // The underscore keeps a template's name and its arguments apart: "A<B, C>" gives the
            // pieces "A_", "B_" and "C". The blank after the comma adds nothing, as word is empty
            // by then.
            out += word + '_';
            word.clear();
        } else {
            out += word;
            word.clear();
        }
    }
    // A name without template arguments has met no separator but colons, so it is still in word.
    // After a closing '>' word is empty and this adds nothing.
    return out + word;
}

// The record's own name: "Pagination" of "dto::Pagination<dto::SoalData>".
std::string_view RecordName(std::string_view full) {
    // The template arguments go first, because rfind would otherwise stop at a colon inside them:
    // in "dto::Pagination<dto::SoalData>" the last colon stands before SoalData. Without a '<'
    // find gives npos and substr keeps the whole name. The word lists are asked by this short
    // name, so the instantiations of one template share their words.
    full = full.substr(0, full.find('<'));
    auto colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

bj::value Type(std::string_view t) { return bj::object{{"type", t}}; }

// v or null.
bj::value Nullable(bj::value v) {
    // A simple type is widened in place: "string" becomes ["string", "null"], with the keywords
    // beside it kept. A schema without a type of its own, such as a $ref, or one whose type is a
    // list already, cannot be widened like that and is wrapped in anyOf below.
    if (v.is_object() && v.as_object().contains("type") && v.at("type").is_string()) {
        auto& o = v.as_object();
        bj::array both{o["type"], "null"};
        o["type"] = both;
        return v;
    }
    return bj::object{{"anyOf", bj::array{v, Type("null")}}};
}

// Turns C++ types into JSON Schemas and keeps the named ones in comps_, which becomes
// components/schemas in the document. Of picks a schema by type; records and the per-type unions
// are built once per name and afterwards given as a $ref. The input shape of a record gets its own
// name, ending in "Input". One instance has to serve the whole run, because a reference made for
// one operation may resolve to a component that another one added.
class Schemas {
public:
    template <typename T>
    bj::value Of(Use use);

    // A named component of the given schema; its reference.
    bj::value Named(const std::string& name, bj::value schema) {
        // Assignment silently replaces an earlier component of the same name. Code that names one
        // more than once must therefore give the same schema each time, as NullTime and the
        // per-code failure envelopes do.
        comps_[name] = std::move(schema);
        return Ref(name);
    }
    static bj::value Ref(std::string_view name) {
        // The reference is plain text and nothing checks here that the component exists. A name
        // may be referred to before its schema is complete, which records that hold themselves
        // depend on.
        return bj::object{{"$ref", "#/components/schemas/" + std::string(name)}};
    }
    // Given as a mutable reference because DropUnreachable erases from it at the end. References
    // to entries inside it do not survive a later insertion, so look entries up again after naming
    // something new.
    bj::object& Components() { return comps_; }

    // Members the guide has no words for, as "Record.member".
    const std::vector<std::string>& Unworded() const { return unworded_; }

private:
    template <typename T>
    bj::value Record(Use use);

    // The member's schema with its words: the record's own word, else the
    // member's comment, else the member name's word; a text's format and the
    // values a reply's member holds to.
    bj::value Worded(bj::value schema, std::string_view record, std::string_view member, Use use) {
        const Word* own = RecordWord(record, member);
        const Word* any = MemberWord(member);
        const std::string_view note = RecordNote(record, member);
        // Copied into a string rather than kept as a view, since the counter branch below may
        // replace it with a title built on the spot.
        std::string about(own != nullptr   ? own->about
                          : !note.empty()  ? note
                          : any != nullptr ? any->about
                                           : std::string_view());
        // The members of this record stand for question types, so their words come from the
        // kTipeSoals table: the entry whose counter_key equals the member supplies its title, over
        // whatever the word lists gave.
        if (record == "TipeSoalCounter") {
            for (const auto& t : dto::kTipeSoals) {
                if (t.counter_key == member) {
                    about = TipeSoalTitle(t.number);
                }
            }
        }
        // A member without words is noted for the problems list and returned as it is, without the
        // format and value steps below. One member can be noted several times, as its record may
        // be walked for replies and for inputs.
        if (about.empty()) {
            unworded_.push_back(std::string(record) + "." + std::string(member));
            return schema;
        }
        if (!schema.is_object()) {
            return schema;
        }
        auto& o = schema.as_object();
        // A description set where the schema was built, such as the title on a tipe_soal constant
        // or the text of an answer form, is closer to the point than the general word and stays.
        if (!o.contains("description")) {
            o["description"] = about;
        }
        // The record's own word may have a text but no format; the format of the plain member name
        // then applies. So a record can reword a member without repeating its format.
        std::string_view format = own != nullptr && !own->format.empty() ? own->format
                                  : any != nullptr                       ? any->format
                                                                         : std::string_view();
        const bj::value* type = o.if_contains("type");
        // A format is added to text alone. After Nullable the type may be the list ["string",
        // "null"], whose first entry is the real type, so both shapes are tested. A schema with no
        // type, such as a $ref, gets no format.
        const bool text =
            type != nullptr && (type->is_string() ? *type == "string" : type->at(0) == "string");
        if (!format.empty() && text) {
            o["format"] = format;
        }
        if (use == Use::kReply) {
            // An input schema gets no enum from here. Where a route holds an input member to a few
            // values, the table says so with OneOf and BodySchema adds them for that route.
            if (auto values = KnownValues(record, member); !values.empty()) {
                o["enum"] = std::move(values);
            }
        }
        return schema;
    }
    // The record's own description, when it has one.
    static void Noted(bj::object& s, std::string_view record) {
        // An empty member name stands for the record itself in both word lists. A word written for
        // the record wins over the note from its comment; with neither, the schema simply has no
        // description and nothing is reported, unlike for a member.
        const Word* own = RecordWord(record, "");
        const std::string_view note = own != nullptr ? own->about : RecordNote(record, "");
        if (!note.empty()) {
            s["description"] = note;
        }
    }

    // name: oneOf the variants name1 .. name16, told apart by tipe_soal.
    template <typename F>
    bj::value PerType(const std::string& name, Use use, F&& variant) {
        // The direction is part of the name, so the union "CreateSoalReq" with its variants
        // "CreateSoalReq1" and on has a twin "CreateSoalReqInput", whose variants are
        // "CreateSoalReq1Input" and on. A union already in comps_ is not built again.
        std::string full = name + (use == Use::kInput ? "Input" : "");
        if (comps_.contains(full)) {
            return Ref(full);
        }
        // The empty entry is stored before the variants are built: a variant that leads back to
        // this type finds it, gets a $ref and does not recurse without end. The real union
        // replaces it below by key, since building the variants inserts into comps_ and may move
        // the entry.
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
        // The lambda receives a descriptor with the member's name and its member pointer. declval
        // supplies a T for the type computation alone, so no record is ever constructed; M is the
        // member's type without const or reference.
        util::json::ForEachMember<T>([&](auto d) {
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
            // The default schema is handed over as a callable, so Of<M> runs only when pick asks
            // for it. A member that pick replaces therefore leaves no component of its own type
            // behind. An empty optional leaves the member out of both props and names.
            std::optional<bj::value> p = pick(std::string_view(d.name), [&] { return Of<M>(use); });
            if (p) {
                // The words are looked up under T, the record being walked. The variants of a
                // question thus share the words of DeltaQuestionFixed, whatever the variant's
                // component is called.
                props[d.name] = Worded(std::move(*p), RecordName(FullName<T>()), d.name, use);
                names.emplace_back(d.name);
            }
        });
    }
    // Describes an object that is written whole: names becomes required and further members are
    // ruled out. props and names must list the same members, so callers fill them side by side.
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
    // The const pins tipe_soal to a single number, which is what tells the variants of a oneOf
    // apart.
    static bj::value TipeSoalConst(int n) {
        return bj::object{{"const", n}, {"description", TipeSoalTitle(n)}};
    }

    // A slot's question of type N: its id and options, then the fields every
    // participant sees alike.
    template <int N>
    bj::value Question(Use use) {
        using P = dto::PaperType<N>;
        // id and qanswers are written by hand and come first: qanswers has a different schema for
        // each type, and neither is taken from DeltaQuestionFixed. Members then appends the fixed
        // fields to the same two containers.
        bj::object props{{"id", Worded(Type("string"), "DeltaQuestion", "id", use)},
                         {"qanswers", Described(Of<typename P::Options>(use), P::kOptions)}};
        bj::array names{"id", "qanswers"};
        Members<dto::DeltaQuestionFixed>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                // tipe_soal becomes the constant N; the other members keep the schema of their C++
                // type.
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
                                      // Two members depend on the question type: jawab takes the
                                      // Shown form of type N, and question points at the variant
                                      // with the same number, so answer variant 5 holds question
                                      // variant 5.
                                      if (m == "jawab") {
                                          return Described(Of<typename P::Shown>(use), P::kShown);
                                      }
                                      if (m == "question") {
                                          // Called for its effect, which is to have the question
                                          // union and its variants built before one of them is
                                          // referred to by name. The reference it returns covers
                                          // the whole union and would be too wide here.
                                          Of<dto::DeltaQuestion>(use);
                                          return Ref("DeltaQuestion" + std::to_string(N));
                                      }
                                      return dflt();
                                  });
        return Closed(props, names, TipeSoalTitle(N));
    }
    // A slot whose stored question has a type outside 1 to 16 (a restored
    // backup may hold one): no options and no answer shown; it scores
    // nothing.
    void OtherType(const std::string& name, Use use) {
        // Inputs get no such variant. An odd type is something a stored question may have, so it
        // turns up in replies alone.
        if (use != Use::kReply) {
            return;
        }
        // The known numbers are gathered for the "not enum" below. With it this variant fits
        // exactly the types that the others do not claim, and a question still matches one branch
        // of the oneOf.
        bj::array known;
        ForEachTipeSoal([&](auto n) { known.emplace_back(n()); });
        const std::string about =
            "a question of a type outside 1 to 16, as a restored backup may hold";
        bj::object props;
        bj::array names;
        // The name selects the record: DeltaQuestion gets an empty option list and a tipe_soal
        // outside the known numbers, DeltaAnswer an empty answer and a reference to the question
        // variant made here.
        if (name == "DeltaQuestion") {
            props["id"] = Worded(Type("string"), "DeltaQuestion", "id", use);
            props["qanswers"] = Described(Of<dto::NoOptions>(use), "none");
            names = {"id", "qanswers"};
            Members<dto::DeltaQuestionFixed>(
                use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                    if (m == "tipe_soal") {
                        return bj::object{{"type", "integer"},
                                          {"not", bj::object{{"enum", known}}}};
                    }
                    return dflt();
                });
        } else {
            Members<dto::DeltaAnswer>(
                use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                    if (m == "jawab") {
                        return Described(bj::object{{"const", ""}}, "none");
                    }
                    if (m == "question") {
                        return Ref("DeltaQuestionOther");
                    }
                    return dflt();
                });
        }
        comps_[name + "Other"] = Closed(props, names, about);
        // The union and its oneOf list must exist already, so this runs after PerType. It must
        // also run once per union: a second call would append the same variant again, and a value
        // that fits it would then match two branches.
        comps_[name].as_object()["oneOf"].as_array().push_back(Ref(name + "Other"));
    }
    // The answer text of submit for type N.
    template <int N>
    bj::value SentAnswer() {
        using P = dto::PaperType<N>;
        bj::object s{{"type", "string"}, {"title", TipeSoalTitle(N)}, {"description", P::kSent}};
        // The answer travels as text. For types whose Sent record is not PlainAnswer the text is
        // itself JSON, which contentMediaType and contentSchema express; the type of the member
        // stays "string". PlainAnswer types get title and description alone.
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
            // The component name carries no direction, so both uses of Submit write the same
            // SubmitJawab components. SentAnswer takes no direction either and builds the same
            // schema each time, which keeps the second write harmless.
            each.push_back(Named("SubmitJawab" + std::to_string(n()), SentAnswer<n()>()));
        });
        bj::object props;
        bj::array names;
        Members<dto::JawabanSubmit>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                if (m != "jawab") {
                    return dflt();
                }
                // The forms are joined by anyOf, not oneOf, because the text alone does not tell
                // its type: a plain string can satisfy several forms at once. The question in the
                // slot decides which form is meant.
                return bj::object{{"type", "string"},
                                  {"description",
                                   "the answer, written as its slot's question type asks (one "
                                   "of the forms below, by the tipe_soal of the slot's "
                                   "question)"},
                                  {"anyOf", each}};
            });
        bj::object s{{"type", "object"}, {"properties", props}};
        // An input may leave members out and carry others, so required and the ban on further
        // members are written for a reply only.
        if (use == Use::kReply) {
            s["required"] = names;
            s["additionalProperties"] = false;
        }
        return Named(name, s);
    }
    // The question editor's record of type n: tipe_soal n and its own
    // sub-object (type 15 has none); the other sub-objects are not read.
    bj::value Editor(int n, Use use) {
        // The result of TipeSoal is dereferenced at once, so n must be a listed type;
        // ForEachTipeSoal supplies such numbers. An empty editor_key means that the type has no
        // sub-object of its own.
        const std::string_view own = dto::TipeSoal(n)->editor_key;
        bj::object props;
        bj::array names;
        Members<dto::CreateSoalReq>(
            use, props, names, [&](std::string_view m, auto dflt) -> std::optional<bj::value> {
                if (m == "tipe_soal") {
                    return TipeSoalConst(n);
                }
                // An input variant drops used and the sub-objects of other types. If the own key
                // is "tipe_soal_3", then "tipe_soal_4" goes and "tipe_soal_3" stays. The plain
                // tipe_soal lacks the trailing underscore and was answered above.
                if (use == Use::kInput &&
                    (m == "used" || (m.starts_with("tipe_soal_") && m != own))) {
                    return std::nullopt;
                }
                return dflt();
            });
        // A reply carries the whole record, the empty sub-objects included, so it is closed with
        // all members required. The description then names the sub-object that holds the question,
        // if the type has one.
        if (use == Use::kReply) {
            return Closed(props, names,
                          TipeSoalTitle(n) + (own.empty() ? std::string()
                                                          : "; " + std::string(own) +
                                                                " holds the question, the other "
                                                                "sub-objects are empty"));
        }
        // An input needs tipe_soal and, where the type has one, its own sub-object. Other members
        // stay optional.
        bj::array required{"tipe_soal"};
        if (!own.empty()) {
            required.emplace_back(own);
        }
        return bj::object{{"type", "object"},
                          {"description", TipeSoalTitle(n)},
                          {"properties", props},
                          {"required", required}};
    }

    // An empty object in here can be a schema still under construction: Record and PerType store
    // one before they descend into members.
    bj::object comps_;
    // Filled by Record alone. It lets a name that comes up again be told apart from a clash
    // between two C++ types.
    std::map<std::string, std::string> owner_;  // component name -> full type name
    std::vector<std::string> unworded_;
};

template <typename T>
bj::value Schemas::Record(Use use) {
    // full keeps the namespaces for the clash check, while name drops them for the document:
    // dto::UserReq read as an input becomes "UserReqInput".
    std::string full(FullName<T>());
    std::string name = ComponentName(full) + (use == Use::kInput ? "Input" : "");
    auto owned = owner_.find(name);
    // A name with an owner means that the record has been walked or is being walked right now;
    // either way a reference is enough. If the owner is another C++ type, such as a class of the
    // same name in another namespace, one component would have to describe both, so generation
    // stops with logic_error.
    if (owned != owner_.end()) {
        if (owned->second != full) {
            throw std::logic_error("two records under one name: " + full + ", " + owned->second);
        }
        return Ref(name);
    }
    // The name is claimed before the members are walked. A member that leads back to this record
    // comes through Of again, finds the owner and gets a $ref; without the claim the walk would
    // not end.
    owner_[name] = full;
    comps_[name] = bj::object{};  // a record that holds itself refers to this
    bj::object props;
    bj::array names;
    util::json::ForEachMember<T>([&](auto d) {
        using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
        props[d.name] = Worded(Of<M>(use), RecordName(full), d.name, use);
        names.emplace_back(d.name);
    });
    bj::object s{{"type", "object"}};
    Noted(s, RecordName(full));
    s["properties"] = std::move(props);
    if (use == Use::kReply) {
        s["required"] = names;
        s["additionalProperties"] = false;
    }
    // Stored by key once more, since walking the members may have inserted other components and
    // moved the placeholder.
    comps_[name] = s;
    return Ref(name);
}

// Maps a type to its schema through one if constexpr chain, so just the matching branch is
// compiled for a given T. Order matters where tests overlap: bool also passes the integral test
// and has to be caught before it. Wrappers call Of again for what they hold, types whose shape
// depends on the question type go to their own builders, and what remains must be a described
// record.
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
        // There is no type keyword, as the stored value may be an object, a list, a text, a number
        // or null. Nullable therefore wraps this schema in anyOf instead of widening a type.
        return bj::object{{"description", "any JSON value, as stored"}};
    } else if constexpr (std::is_same_v<T, base::NullTime>) {
        // Stored anew at each use with identical content, so the document still holds one
        // NullTime. Both directions share it, although the members are marked as required.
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
        // Described like an optional: the schema of what it points to, or null. The const has to
        // be removed because the trait matches pointers to const, while the tests in this chain
        // name plain types.
        return Nullable(Of<std::remove_const_t<typename T::element_type>>(use));
    } else if constexpr (IsVector<T>::value) {
        return bj::object{{"type", "array"}, {"items", Of<typename T::value_type>(use)}};
    } else if constexpr (IsMap<T>::value) {
        // The keys of the map are free text, so the value's schema stands under
        // additionalProperties instead of under named properties.
        return bj::object{{"type", "object"},
                          {"additionalProperties", Of<typename T::mapped_type>(use)}};
    } else if constexpr (std::is_same_v<T, dto::SharedJsonList>) {
        // The element type is named by hand here. If the list is to carry other records, this line
        // has to change with it.
        return bj::object{{"type", "array"}, {"items", Of<dto::BanksoalSupportData>(use)}};
    } else if constexpr (std::is_same_v<T, dto::NoOptions>) {
        // The schema {} matches everything, so "not {}" matches nothing. Together with maxItems 0
        // this admits the empty list alone.
        return bj::object{
            {"type", "array"}, {"items", bj::object{{"not", bj::object{}}}}, {"maxItems", 0}};
    } else if constexpr (IsArray<T>::value) {
        // Equal minItems and maxItems set the exact length: a std::array of 4 becomes a list of
        // four entries, no more and no fewer.
        constexpr auto n = static_cast<std::int64_t>(std::tuple_size_v<T>);
        return bj::object{{"type", "array"},
                          {"items", Of<typename T::value_type>(use)},
                          {"minItems", n},
                          {"maxItems", n}};
    } else if constexpr (std::is_same_v<T, dto::DeltaQuestion>) {
        // Whether the union is new has to be read before PerType, which creates it. Just the visit
        // that built the union goes on to add the variant for other types.
        const bool first =
            !comps_.contains(use == Use::kInput ? "DeltaQuestionInput" : "DeltaQuestion");
        bj::value ref = PerType("DeltaQuestion", use, [&](auto n) { return Question<n()>(use); });
        if (first) {
            OtherType("DeltaQuestion", use);
        }
        return ref;
    } else if constexpr (std::is_same_v<T, dto::DeltaAnswer>) {
        const bool first =
            !comps_.contains(use == Use::kInput ? "DeltaAnswerInput" : "DeltaAnswer");
        bj::value ref = PerType("DeltaAnswer", use, [&](auto n) { return PaperAnswer<n()>(use); });
        if (first) {
            // The extra answer variant refers to DeltaQuestionOther, so the question union is
            // brought into being first, along with its own extra variant.
            Of<dto::DeltaQuestion>(use);
            OtherType("DeltaAnswer", use);
        }
        return ref;
    } else if constexpr (std::is_same_v<T, dto::JawabanSubmit>) {
        return Submit(use);
    } else if constexpr (std::is_same_v<T, dto::CreateSoalReq>) {
        return PerType("CreateSoalReq", use, [&](auto n) { return Editor(n(), use); });
    } else if constexpr (std::is_same_v<T, dto::HasilUjianData>) {
        // Written by hand: the counters of the sixteen question types flat.
        constexpr std::string_view rec = "HasilUjianData";
        bj::object props{{"id", Worded(Type("string"), rec, "id", use)},
                         {"peserta", Worded(Of<dto::PesertaData>(use), rec, "peserta", use)},
                         {"jurusan", Worded(Of<dto::JurusanData>(use), rec, "jurusan", use)},
                         {"banksoal", Worded(Of<dto::BanksoalShort>(use), rec, "banksoal", use)}};
        for (const char* k :
             {"check_point_max", "check_point", "check_point_auto", "check_point_manual"}) {
            props[k] = Worded(Type("number"), rec, k, use);
        }
        // Type numbers are padded to two digits: 3 gives "code03_correct" and 16 gives
        // "code16_correct". These counters bypass Worded and take their text from the type's
        // title, so they are not looked up in the word lists and cannot be reported as members
        // without words.
        for (int i = 1; i <= dto::kTipeSoalCount; ++i) {
            std::string code = (i < 10 ? "code0" : "code") + std::to_string(i);
            const std::string of = TipeSoalTitle(i) + ": ";
            props[code + "_correct"] = Described(Type("integer"), of + "right answers");
            props[code + "_wrong"] = Described(Type("integer"), of + "wrong answers");
            props[code + "_point"] = Described(Type("number"), of + "points");
            props[code + "_void"] = Described(Type("integer"), of + "unanswered questions");
        }
        props["duration"] = Worded(Type("string"), rec, "duration", use);
        bj::array names;
        // The required list is read back from props, so a property added above becomes required
        // without a second edit.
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
        // Stops the build for a type that no branch above knows and that has no member
        // description. Such a type needs either a description or a branch of its own.
        static_assert(util::json::kDescribed<T>, "a record the guide cannot describe");
        return Record<T>(use);
    }
}

// ---------------------------------------------------------------------------
// The table: what each route takes and gives beyond its guard and method.

using SchemaFn = bj::value (*)(Schemas&);

// One plain function per type, whose address fits SchemaFn. The table can so name a schema without
// building it; the walk happens when Operation calls the function with the run's Schemas.
template <typename T>
bj::value InputOf(Schemas& s) {
    return s.Of<T>(Use::kInput);
}
template <typename T>
bj::value ReplyOf(Schemas& s) {
    return s.Of<T>(Use::kReply);
}

// Declared without a body: base::Result alone has a specialisation, so Gives on a method that
// returns something else does not compile.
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
    // Only the type of the method is looked at; the method is not called. A result without a value
    // gives a null pointer, which Operation writes as data "". A method returning base::Result<T>
    // with a real T gives the address of ReplyOf<T>.
    if constexpr (std::is_void_v<T>) {
        return nullptr;
    } else {
        return &ReplyOf<T>;
    }
}
// For routes whose data is named outright instead of being taken from a service method, such as
// the two validate routes.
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
    // "file" has a meaning in forms alone, where FormSchema turns it into binary content. For a
    // query parameter this text goes into the schema's type as it stands, so it must be a JSON
    // Schema type name.
    std::string_view type;  // "string", "integer", "file"
    std::string_view about;
    // Not consulted for file fields, which FormSchema requires in any case. For a query parameter
    // false leaves the required keyword out.
    bool required = false;
    std::vector<std::string_view> values = {};  // the values it takes; empty for any
};

// An answer of the route's own steps beyond the usual ones.
struct Own {
    // code selects one of three forms. Empty gives a bare status, "12" gives the Invalid envelope
    // with message in the description, and another code makes message the name of a failure: {400,
    // "01", "ErrBanksoalIdRequired"} lists that text under a 400.
    int status;
    std::string code;     // "" for a bare status (plain-text reason phrase)
    std::string message;  // the registry's failure; for "12" the field check
};

// Selects the success answer that Operation writes. For the stream and the socket it also replaces
// the table's summary and description with fixed texts, which is why those two entries have an
// empty summary.
enum class Kind {
    kEnvelope,  // the JSON envelope
    kText,      // a plain-text body
    kBare,      // a bare status only (its reason phrase)
    kStream,    // server-sent events
    kSocket,    // the websocket upgrade
};

// One route of the table, written as a chain of what it has.
struct Op {
    // The four texts are kept as views, so what they point to must outlive the Op; the table
    // passes literals. The setters below return *this, which lets an entry be written as a single
    // expression.
    Op(std::string_view m, std::string_view p, std::string_view t, std::string_view s)
        : method(m), path(p), tag(t), summary(s) {}
    Op& Body(SchemaFn f) {
        body = f;
        return *this;
    }
    // A span and not a copy, so the rules must be data that outlives the table. They have to
    // belong to the record given to Body, since BodySchema looks up the field of each rule among
    // that record's properties.
    Op& Rules(std::span<const base::Rule> r) {
        rules = r;
        return *this;
    }
    // Names the special way in which this route shows failures. ShownAs matches it against
    // SpecialAnswers, and a few values also make Operation add a note on why the failure occurs.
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
    // Makes Operation put page and perPage before the route's own query parameters and mention
    // paging in the description.
    Op& Paged() {
        paged = true;
        return *this;
    }
    // The element type is written api::Own because inside Op the plain name Own means this method.
    Op& Own(std::vector<api::Own> o) {
        own = std::move(o);
        return *this;
    }
    Op& Text(std::string_view t) {
        text = t;
        return *this;
    }
    // For routes with no service step that can fail. Operation then skips the names given to Fails
    // as well as the answers common to service routes: ErrDeadline, ErrServerFault and the bare
    // 400 for a value that cannot be stored.
    Op& NoService() {
        service = false;
        return *this;
    }
    // Failures of the registries the route's steps may give, by name.
    Op& Fails(const std::vector<std::string_view>& names) {
        // Appends, so several calls add up: a route joins families such as kPassword and kRandom
        // with names of its own. A name that occurs twice does no harm, as Answers lists a failure
        // once. Names are resolved in Operation, and one that is not in the registries ends up in
        // problems.
        fails.insert(fails.end(), names.begin(), names.end());
        return *this;
    }
    // A member the handler holds to a few values beside the rules.
    Op& OneOf(std::string_view member, std::vector<std::string_view> values) {
        // Adds to a list as Fails does, while the remaining setters replace what was there. The
        // values become an enum in the part that BodySchema lays over the record, so the record's
        // own component stays free of them.
        one_of.emplace_back(member, std::move(values));
        return *this;
    }

    std::string_view method, path, tag, summary;
    SchemaFn body = nullptr;
    std::span<const base::Rule> rules;
    Answer answer = Answer::kUsual;
    std::vector<Field> form;
    // Null means that the route has no data of its own; the envelope's data is then the empty
    // text.
    SchemaFn data = nullptr;
    Kind kind = Kind::kEnvelope;
    std::vector<Field> query;
    bool paged = false;
    std::vector<api::Own> own;
    std::string_view text;  // kText: the body
    bool service = true;    // a service step that may fail (500)
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> one_of;
    std::vector<std::string_view> fails;
};

// Failures that come with a kind of work, wherever a route does it.
using Names = std::vector<std::string_view>;
// These lists are vectors filled while the program starts, so OpenApiDocument must not be called
// from the initialiser of a static object in another source file. A family groups what one kind of
// work can raise: a new failure of reading workbooks is added here once and reaches the routes
// that import them.
const Names kWorkbookRead = {
    "ErrXlsxTooLarge",        "ErrXlsxDoctype",      "ErrXlsxMalformed",    "ErrXlsxMissingPart",
    "ErrXlsxUnreadablePart",  "ErrXlsxNoParser",     "ErrXlsxRowRef",       "ErrXlsxTooManyRows",
    "ErrXlsxCellRef",         "ErrXlsxTooManyCells", "ErrXlsxSharedString", "ErrXlsxNotWorkbook",
    "ErrXlsxNoWorksheetPart", "ErrXlsxOpen",         "ErrXlsxReaderClosed", "ErrXlsxNoSheets",
    "ErrXlsxSheetMissing",    "ErrXlsxClose"};
// One of the families that WorksWithFiles searches: a route that lists even one of these names is
// also given SystemText among its 500 answers.
const Names kWorkbookWrite = {"ErrXlsxLib",     "ErrXlsxSheetNotAdded", "ErrXlsxWriterClosed",
                              "ErrXlsxNoSheet", "ErrXlsxNotCreated",    "ErrFile",
                              "ErrFileClosed"};
// WorksWithFiles does not search this family, nor kRandom or kAi. A route that lists just these
// gets SystemText only if it takes a file in its form.
const Names kPassword = {"ErrBcryptTooLong", "ErrBcryptNul",  "ErrBcryptCost",
                         "ErrBcryptRandom",  "ErrBcryptSalt", "ErrBcryptHash"};
const Names kImage = {"ErrImageBase64", "ErrImageType", "ErrImageTooLarge", "ErrNotPng",
                      "ErrNotJpeg",     "ErrPngEncode", "ErrBase64At",      "ErrOutsideStorage"};
const Names kRandom = {"ErrRandomSource", "ErrRandomBelowZero", "ErrCombination"};
// Besides the bank archive and backup routes, the route that sends a chat message lists this
// family too, so a change here alters its answers as well.
const Names kBackupKey = {"ErrBackupKeyMissing",    "ErrBackupKeySize", "ErrCipherSetup",
                          "ErrCipherFailed",        "ErrCipherKeySize", "ErrCipherEncrypt",
                          "ErrCipherEncryptRandom", "ErrCipherBase64",  "ErrCipherBlockSize",
                          "ErrCipherTooShort",      "ErrCipherAuth"};
const Names kAi = {"ErrAiNotActive",  "ErrAiServiceError", "ErrAiCall",  "ErrAiListenerGone",
                   "ErrAiUnreadable", "ErrAiStreamCut",    "ErrAiNoKey", "ErrAiSchema"};
const Names kGoogle = {"ErrGoogleInactive", "ErrDocumentIdInvalid", "ErrDocumentUnreadable",
                       "ErrPictureType",    "ErrReplyTooLarge",     "ErrExchangeCut",
                       "ErrRefused",        "ErrNotAddress",        "ErrPictureNotHttps",
                       "ErrTokenExchange",  "ErrTokenUnreadable",   "ErrTokenNoAccess",
                       "ErrSigningStart",   "ErrAssertionSign",     "ErrKeyNotJson",
                       "ErrKeyNoEmail",     "ErrKeyUnreadable",     "ErrKeyNotRsa"};
// Listed not only by the document imports but also by adding and changing a question and by
// reading scanned papers. Removing a name here takes it from all of those routes.
const Names kWordImport = {"ErrInvalidTemplateDocx", "ErrNoWordDocument",  "ErrNoHtmlFile",
                           "ErrMaxOptions",          "ErrMaxImageOptions", "ErrImportTooLarge",
                           "ErrArchiveTooLarge",     "ErrNotSupported"};
// What the readers of a form and of a JSON body may give besides a bare 400.
const Names kFormRead = {"ErrBodyGone", "ErrMultipartRead", "ErrMultipartFile"};
// Operation lists these when the route answers an unreadable body with an envelope. Where the
// answer is a bare 400, the reader's words do not reach the client and are left out.
const Names kReaderWords = {"ErrJsonType", "ErrJsonNul", "ErrRfc3339"};

// The filters a list and its workbook share, read by one function each.
const std::vector<Field> kBankFilter = {{"code", "string", "part of the bank's code"},
                                        {"authorId", "string", "the author's user id"},
                                        {"matpelId", "string", "the subject's id"}};
// The list route takes this filter as it is, the workbook route through With, which adds one more
// parameter. kResultFilter below is used in the same way, so a filter added to either reaches both
// of its routes.
const std::vector<Field> kLedgerFilter = {{"groupId", "string", "a group's id"},
                                          {"jurusanId", "string", "a major's id"},
                                          {"eventId", "string", "the event"}};
const std::vector<Field> kResultFilter = {{"jadwal_id", "string", "the schedule"},
                                          {"group_ids", "string", "groups, comma-separated"},
                                          {"jurusan_ids", "string", "majors, comma-separated"}};

// list is taken by value, so the shared filter constant stays as it is and the workbook route gets
// a longer copy.
std::vector<Field> With(std::vector<Field> list, Field more) {
    list.push_back(more);
    return list;
}

// The codes of the public setting packages.
std::vector<std::string_view> Packages() {
    // The views point into the domain's own package table. A package added there appears among the
    // allowed values of pc without an edit here.
    std::vector<std::string_view> out;
    for (const auto& p : domain::kSettingPackages) {
        out.push_back(p.code);
    }
    return out;
}

// The hand-written half of the document, one entry for each pair of method and path. Paths carry
// parameters in braces, the form OpenApiPath gives to registered ones, and a pair must be unique,
// as by_route is keyed by it. An entry says nothing of its guard, which Operation gets from the
// middleware, and its place here does not set its place in the document, which follows the order
// of registration.
std::vector<Op> Table() {
    using namespace domain;
    // The form field that the workbook imports have in common; an entry that uses it gets its own
    // copy.
    const Field upload{"master", "file", "the workbook (.xlsx)"};
    // A chain ends in a reference to its temporary Op, and the initialiser list copies it before
    // the temporaries end with this statement. The vector is built anew on each call, so the
    // caller has to keep it alive while it holds pointers into it.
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
            .Data(Gives(&AuthService::Authenticate))
            .Fails(kPassword)
            .Fails(kRandom)
            .Fails({"ErrUserNotFound"}),
        Op("GET", "/api/v1/token/validate", "auth", "The signed-in staff user.")
            .Data(Gives<dto::UserData>())
            .NoService(),
        Op("GET", "/api/v1/token/revoke", "auth", "Signs the staff token out.")
            .Data(Gives(&AuthService::RevokeToken)),
        // Questions.
        Op("GET", "/api/v1/soals", "soal", "A page of a bank's questions.")
            .Data(Gives(&SoalService::Index))
            .Query({{"banksoal_id", "string", "the bank", true},
                    {"tipeSoal", "integer", "only questions of this type (1-16)"}})
            .Paged()
            .Own({{400, "01", "ErrBanksoalIdRequired"}})
            .Fails({"ErrBanksoalLocked", "ErrDataNotFound"}),
        Op("POST", "/api/v1/soals", "soal",
           "Adds a question to a bank: tipe_soal picks which tipe_soal_N record holds it.")
            .Body(Takes<dto::CreateSoalReq>())
            .Reply(Answer::kSoalCreate)
            .Query({{"banksoal_id", "string", "the bank", true}})
            .Own({{400, "01", "ErrBanksoalIdRequired"},
                  {400, "01", "ErrSoalNoCorrect"},
                  {400, "01", "ErrSoalComplexNoCorrect"}})
            .Fails(kRandom)
            .Fails(kWordImport)
            .Fails({"ErrBanksoalNotFound", "ErrPermission"}),
        Op("PUT", "/api/v1/soals/{id}", "soal", "Changes a question (the same body as adding).")
            .Body(Takes<dto::CreateSoalReq>())
            .Reply(Answer::kReaderWords)
            .Fails(kRandom)
            .Fails(kWordImport)
            .Fails({"ErrBanksoalNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/soals/delete", "soal", "Deletes questions by id.")
            .Body(Takes<dto::IdListReq>())
            .Own({{400, "01", "ErrSoalIdRequired"}})
            .Fails(kRandom)
            .Fails({"ErrPermission"}),
        Op("GET", "/api/v1/soals/{id}/reverse", "soal",
           "A question back in the editor's form (the body of adding it).")
            .Data(Gives(&SoalService::Reverse))
            .Fails({"ErrDataNotFound"}),
        Op("GET", "/api/v1/soals/{id}/next", "soal", "The id of the bank's next question.")
            .Data(Gives(&SoalService::Next))
            .Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/soals/update/sequence", "soal", "Reorders a bank's questions.")
            .Body(Takes<dto::SoalSequenceReq>())
            .Reply(Answer::kReaderWords)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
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
            .Rules(dto::kBanksoalCreateReqRules)
            .Fails(kRandom)
            .Fails({"ErrPercent"}),
        Op("PUT", "/api/v1/banksoals/{id}", "banksoal", "Changes a bank.")
            .Body(Takes<dto::BanksoalCreateReq>())
            .Rules(dto::kBanksoalCreateReqRules)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("DELETE", "/api/v1/banksoals/{id}", "banksoal", "Deletes a bank.")
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/banksoals/{id}/locked", "banksoal", "Locks a bank with a secret.")
            .Body(Takes<dto::BaksoalLockReq>())
            .Rules(dto::kBaksoalLockReqRules)
            .Fails(kPassword)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission", "ErrUserNotFound", "ErrValidation"}),
        Op("POST", "/api/v1/banksoals/{id}/unlocked", "banksoal", "Unlocks a bank with its secret.")
            .Body(Takes<dto::BaksoalLockReq>())
            .Rules(dto::kBaksoalLockReqRules)
            .Fails(kPassword)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission", "ErrUserNotFound", "ErrWrongSecret"}),
        Op("GET", "/api/v1/banksoals/{id}", "banksoal", "A bank with its counters.")
            .Data(Gives(&BanksoalService::Show))
            .Fails({"ErrDataNotFound"}),
        Op("GET", "/api/v1/banksoals/{id}/preview", "banksoal", "A bank's questions to preview.")
            .Data(Gives(&BanksoalService::Preview))
            .Fails({"ErrNoSoal"}),
        Op("POST", "/api/v1/banksoals/{id}/supports", "banksoal",
           "Adds a support entry (a reading text, audio or image) that questions point to by code.")
            .Body(Takes<dto::BanksoalSupportData>())
            .Reply(Answer::kSupports)
            .Own({{412, "12", "value: at most 1 MiB"}})
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission", "ErrValidation"}),
        Op("DELETE", "/api/v1/banksoals/{id}/supports/{code}", "banksoal",
           "Deletes a support entry.")
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/banksoals/{id}/duplicate", "banksoal",
           "Copies a bank with its questions.")
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/banksoals-paste", "banksoal", "Copies questions into another bank.")
            .Body(Takes<dto::BanksoalPasteReq>())
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/banksoals-transfer", "banksoal", "Gives a bank to another author.")
            .Body(Takes<dto::BanksoalTransfer>())
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("GET", "/api/v1/banksoals/{id}/backup", "banksoal",
           "Writes a bank's archive; data is its address under /wormhole.")
            .Data(Gives(&BanksoalService::Backup))
            .Fails(kBackupKey)
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/banksoals-restore", "banksoal",
           "Restores a bank from its archive (multipart field master).")
            .Form({{"master", "file", "the bank's archive (.zip)"}})
            .Fails(kBackupKey)
            .Fails({"ErrBackupNoBanksoal", "ErrBackupNoZux", "ErrDataNotFound"}),
        Op("POST", "/api/v1/banksoals/{id}/upload", "banksoal",
           "Imports questions from a Word document or an archive of one into the bank.")
            .Form({{"master", "file", "the document (.docx) or an archive (.zip) of one"}})
            .Fails(kImage)
            .Fails(kRandom)
            .Fails(kWordImport)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/banksoals-insert-google", "banksoal",
           "Imports questions from a Google document (its id or address).")
            .Body(Takes<dto::GoogleInsertReq>())
            .Fails(kImage)
            .Fails(kRandom)
            .Fails(kGoogle)
            .Fails(kWordImport)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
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
            .Own({{412, "12", "participant invalid"}})
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission", "ErrPesertaInJadwal"}),
        Op("PUT", "/api/v1/jadwals/{id}", "jadwal", "Changes a schedule (the body of adding).")
            .Body(Takes<dto::CreateJadwalReq>())
            .Rules(dto::kCreateJadwalReqRules)
            .Reply(Answer::kReaderWords)
            .OneOf("participant", {"CP", "SP"})
            .Own({{412, "12", "participant invalid"}})
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("POST", "/api/v1/jadwals/{id}/status", "jadwal", "Sets a schedule's state.")
            .Body(Takes<dto::JadwalStatusReq>())
            .Reply(Answer::kReaderWords)
            .Fails({"ErrDataNotFound", "ErrLocalDateTime", "ErrPermission", "ErrResumeNotPaused"}),
        Op("POST", "/api/v1/jadwals/{id}/sesi", "jadwal", "Sets a schedule's session.")
            .Body(Takes<dto::JadwalSesiReq>())
            .Reply(Answer::kReaderWords)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("DELETE", "/api/v1/jadwals/{id}", "jadwal", "Deletes a schedule.")
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("GET", "/api/v1/jadwals/{id}/inquiry-hasndone", "jadwal",
           "The participants of a schedule who have not finished it.")
            .Data(Gives(&JadwalService::InquiryHasNotDone))
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/jadwals/duplicate", "jadwal", "Copies a schedule.")
            .Body(Takes<dto::DuplicateJadwalReq>())
            .Rules(dto::kDuplicateJadwalReqRules)
            .Reply(Answer::kReaderWords)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/jadwals/inquiry-specific", "jadwal",
           "Reads a workbook of exam numbers for an \"SP\" schedule's list.")
            .Form({{"file", "file", "the workbook (.xlsx): exam numbers in the first column"}})
            .Data(Gives(&JadwalService::InquirySpecific))
            .Fails(kWorkbookRead)
            .Fails(kRandom),
        Op("POST", "/api/v1/jadwals/{id}/pause", "jadwal", "Pauses a running schedule.")
            .Fails({"ErrDataNotFound", "ErrPauseNotActive", "ErrPermission"}),
        Op("POST", "/api/v1/jadwals/{id}/resume", "jadwal", "Resumes a paused schedule.")
            .Fails({"ErrDataNotFound", "ErrLocalDateTime", "ErrPermission", "ErrResumeNotPaused"}),
        Op("POST", "/api/v1/jadwals-transfer", "jadwal", "Moves schedules to another event.")
            .Body(Takes<dto::JadwalTransferReq>())
            .Reply(Answer::kBare422)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("GET", "/api/v1/jadwals-peserta", "jadwal",
           "The participant list of an \"SP\" schedule.")
            .Data(Gives(&JadwalPesertaMasterService::Index))
            .Query({{"jadwal_id", "string", "the schedule"}}),
        Op("POST", "/api/v1/jadwals-peserta", "jadwal",
           "Adds participants to an \"SP\" schedule's list.")
            .Body(Takes<dto::CreateJadwalPesertaReq>())
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission", "ErrPesertaInJadwal"}),
        Op("POST", "/api/v1/jadwals-peserta-delete", "jadwal",
           "Removes entries of a schedule's list.")
            .Body(Takes<dto::IdListReq>())
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        // Events.
        Op("GET", "/api/v1/events-select", "event", "Every event, short (null: none).")
            .Data(Gives(&EventService::Select)),
        Op("GET", "/api/v1/events", "event", "The events.").Data(Gives(&EventService::Index)),
        Op("POST", "/api/v1/events", "event", "Adds an event (an exam period).")
            .Body(Takes<dto::EventUjianReq>())
            .Rules(dto::kEventUjianReqRules)
            .Fails(kRandom),
        Op("PUT", "/api/v1/events/{id}", "event", "Changes an event.")
            .Body(Takes<dto::EventUjianReq>())
            .Rules(dto::kEventUjianReqRules)
            .Fails({"ErrDataNotFound"}),
        Op("DELETE", "/api/v1/events/{id}", "event", "Deletes an event.")
            .Fails({"ErrDataNotFound"}),
        Op("GET", "/api/v1/events/{id}/student-cards", "event",
           "A page of the event's participant cards.")
            .Data(Gives(&EventService::StudentCard))
            .Query({{"groupId", "string", "a group's id"},
                    {"jurusanId", "string", "a major's id"},
                    {"roomId", "string", "a room's id"}})
            .Paged()
            .Fails({"ErrDataNotFound"}),
        // Groups.
        Op("GET", "/api/v1/groups-select", "group", "Every group, short.")
            .Data(Gives(&GroupService::Select)),
        Op("GET", "/api/v1/groups", "group", "The groups.").Data(Gives(&GroupService::Index)),
        Op("POST", "/api/v1/groups", "group", "Adds a group (a class).")
            .Body(Takes<dto::GroupReq>())
            .Rules(dto::kGroupReqRules)
            .Fails(kRandom),
        Op("DELETE", "/api/v1/groups/{id}", "group", "Deletes a group.").Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/groups/{id}", "group", "Renames a group.")
            .Body(Takes<dto::GroupReq>())
            .Rules(dto::kGroupReqRules)
            .Fails({"ErrDataNotFound"}),
        // Participant sign-in.
        Op("POST", "/api/v1/token-peserta/generate", "peserta-auth",
           "Participant sign-in on a registered device: exam number, password, device id.")
            .Body(Takes<dto::AuthPesertaReq>())
            .Reply(Answer::kPesertaLogin)
            .Data(Gives(&AuthPesertaService::Authenticate))
            .Fails(kRandom)
            .Fails({"ErrAccountInactive", "ErrDeviceNotRegistered", "ErrDeviceNotVerified",
                    "ErrLoggedIn", "ErrLoginNotAllowAgent", "ErrPesertaAuthPFailed"}),
        Op("GET", "/api/v1/token-peserta/validate", "peserta-auth", "The signed-in participant.")
            .Data(Gives<dto::PesertaData>())
            .NoService(),
        Op("POST", "/api/v1/token-peserta/revoke", "peserta-auth",
           "Participant sign-out; while an attempt runs the logout code is needed.")
            .Body(Takes<dto::RevokePesertaReq>())
            .Fails({"ErrDataNotFound", "ErrLogoutCodeInvalid"}),
        // The exam, as a participant takes it.
        Op("GET", "/api/v1/ujian-peserta/jadwal", "ujian", "Today's schedules of the participant.")
            .Data(Gives(&JadwalPesertaService::Index))
            .Fails({"ErrLocalDateTime", "ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/enroll", "ujian",
           "Enters a schedule with today's exam token.")
            .Body(Takes<dto::EnrollReq>())
            .Fails(kRandom)
            .Fails({"ErrBanksoalNotFound", "ErrNoValidToken", "ErrPermission",
                    "ErrRaceConditionError", "ErrSesiInvalid", "ErrTokenInvalid"}),
        Op("GET", "/api/v1/ujian-peserta/inquiry", "ujian", "The entered exam, before it starts.")
            .Data(Gives(&SiswaUjianPesertaService::Index))
            .Fails({"ErrLocalDateTime", "ErrUjianNotFound"}),
        Op("GET", "/api/v1/ujian-peserta/start", "ujian",
           "Starts the entered exam: the paper is drawn and the clock runs.")
            .Fails({"ErrEntryNotFound", "ErrUjianInvalid", "ErrUjianNotFound"}),
        Op("GET", "/api/v1/ujian-peserta/delta", "ujian",
           "The running paper: time left, every answer slot with its question and stored answer.")
            .Reply(Answer::kDelta)
            .Data(Gives(&JawabanPesertaService::Index))
            .Fails({"ErrLocalDateTime", "ErrRaceConditionError", "ErrSoalNotFound",
                    "ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/submit", "ujian",
           "Stores the answer of one slot (jawab: the answer written for its question type).")
            .Body(Takes<dto::JawabanSubmit>())
            .Fails({"ErrAnswerInvalid", "ErrLocalDateTime", "ErrUjianInvalid", "ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/ragu", "ujian", "Marks a slot as doubtful or not.")
            .Body(Takes<dto::RaguReq>())
            .Fails({"ErrLocalDateTime", "ErrUjianInvalid", "ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/finish", "ujian", "Finishes the attempt; it is scored.")
            .Fails({"ErrLocalDateTime", "ErrMinTest", "ErrRaceConditionError", "ErrUjianNotFound"}),
        Op("GET", "/api/v1/ujian-peserta/result", "ujian", "The participant's own results.")
            .Data(Gives(&HasilUjianPesertaService::Index)),
        Op("POST", "/api/v1/ujian-peserta/next-part", "ujian", "Moves on to the paper's next part.")
            .Fails({"ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/release-transition", "ujian",
           "Ends the wait between two parts.")
            .Fails({"ErrUjianNotFound"}),
        Op("POST", "/api/v1/ujian-peserta/upload", "ujian",
           "Adds an image (a data URL) to an essay answer.")
            .Body(Takes<dto::UploadAnswerReq>())
            .Data(Gives(&JawabanPesertaService::Upload))
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrAnswerImageCount", "ErrAnswerImageSize", "ErrAnswerInvalid",
                    "ErrLocalDateTime", "ErrUjianInvalid", "ErrUjianNotFound"}),
        // Subjects and competences.
        Op("GET", "/api/v1/matpels-select", "matpel", "Every subject, short.")
            .Data(Gives(&MatpelService::Select)),
        Op("GET", "/api/v1/matpels", "matpel", "The subjects.").Data(Gives(&MatpelService::Index)),
        Op("POST", "/api/v1/matpels", "matpel", "Adds a subject.")
            .Body(Takes<dto::MatpelReq>())
            .Rules(dto::kMatpelReqRules)
            .Fails(kRandom),
        Op("PUT", "/api/v1/matpels/{id}", "matpel", "Changes a subject.")
            .Body(Takes<dto::MatpelReq>())
            .Rules(dto::kMatpelReqRules)
            .Fails({"ErrDataNotFound"}),
        Op("DELETE", "/api/v1/matpels/{id}", "matpel",
           "Deletes subjects (id: one id or several, comma-separated).")
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/matpels-delete", "matpel", "Deletes subjects by id.")
            .Body(Takes<dto::IdListReq>())
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/matpels-master", "matpel", "Imports subjects from a workbook.")
            .Form({upload})
            .Fails(kWorkbookRead)
            .Fails(kRandom)
            .Fails({"ErrFormatTemplate"}),
        Op("GET", "/api/v1/competences-select", "competence", "Every competence, short.")
            .Data(Gives(&CompetenceService::Select)),
        Op("GET", "/api/v1/competences", "competence", "The competences with their items.")
            .Data(Gives(&CompetenceService::Index)),
        Op("POST", "/api/v1/competences", "competence", "Adds a competence.")
            .Body(Takes<dto::CompetenceReq>())
            .Rules(dto::kCompetenceReqRules)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        Op("GET", "/api/v1/competences/{id}", "competence", "A competence.")
            .Data(Gives(&CompetenceService::Show)),
        Op("PUT", "/api/v1/competences/{id}", "competence", "Changes a competence.")
            .Body(Takes<dto::CompetenceReq>())
            .Rules(dto::kCompetenceReqRules)
            .Fails({"ErrDataNotFound"}),
        Op("DELETE", "/api/v1/competences/{id}", "competence", "Deletes a competence.")
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/competences/upload-master", "competence",
           "Imports competences from a workbook.")
            .Form({upload})
            .Fails(kWorkbookRead)
            .Fails(kRandom),
        Op("POST", "/api/v1/competence-items", "competence", "Adds an item to a competence.")
            .Body(Takes<dto::CompetenceItemReq>())
            .Rules(dto::kCompetenceItemReqRules)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/competence-items/{id}", "competence", "Changes an item.")
            .Body(Takes<dto::CompetenceItemReq>())
            .Rules(dto::kCompetenceItemReqRules)
            .Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/competence-items-switch", "competence", "Swaps two items' places.")
            .Body(Takes<dto::CompetenceSwitchReq>())
            .Fails({"ErrDataNotFound"}),
        Op("DELETE", "/api/v1/competence-items/{id}", "competence", "Deletes an item.")
            .Fails({"ErrDataNotFound"}),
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
            .Rules(dto::kCreatePesertaReqRules)
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrNoUjianUsed"}),
        Op("POST", "/api/v1/pesertas/delete", "peserta", "Deletes participants by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/pesertas-photos", "peserta",
           "Sets participants' photos from an archive of images named by exam number.")
            .Form({{"photos", "file", "an archive (.zip) of images named <exam number>.jpg"}})
            .Fails({"ErrPhotoCount", "ErrPhotoFolder", "ErrPhotoName", "ErrPhotoSize",
                    "ErrPhotoWrite"}),
        Op("POST", "/api/v1/pesertas-master", "peserta", "Imports participants from a workbook.")
            .Form({upload})
            .Fails(kWorkbookRead)
            .Fails(kRandom)
            .Fails({"ErrAgamaNotFound", "ErrJurusanNotFound", "ErrNoUjianUsed", "ErrTemplateRows"}),
        Op("PUT", "/api/v1/pesertas/{id}", "peserta", "Changes a participant.")
            .Body(Takes<dto::CreatePesertaReq>())
            .Rules(dto::kCreatePesertaReqRules)
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrNoUjianUsed"}),
        Op("POST", "/api/v1/pesertas-activate", "peserta", "Activates participants.")
            .Body(Takes<dto::IdsReq>())
            .Reply(Answer::kBare422),
        Op("POST", "/api/v1/pesertas-in-activate", "peserta", "Blocks participants with a reason.")
            .Body(Takes<dto::BlockReq>()),
        Op("POST", "/api/v1/pesertas-regenerate-password", "peserta",
           "Gives participants new random passwords.")
            .Body(Takes<dto::IdListReq>())
            .Fails(kRandom)
            .Fails({"ErrPasswordCreate"}),
        // Majors and religions.
        Op("GET", "/api/v1/jurusans-select", "jurusan", "Every major.")
            .Data(Gives(&JurusanService::Select)),
        Op("POST", "/api/v1/jurusans", "jurusan", "Adds a major.")
            .Body(Takes<dto::JurusanReq>())
            .Rules(dto::kJurusanReqRules)
            .Fails(kRandom),
        Op("DELETE", "/api/v1/jurusans/{id}", "jurusan", "Deletes a major.")
            .Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/jurusans/{id}", "jurusan", "Changes a major.")
            .Body(Takes<dto::JurusanReq>())
            .Rules(dto::kJurusanReqRules)
            .Fails({"ErrDataNotFound"}),
        Op("GET", "/api/v1/agamas-select", "jurusan", "Every religion (a participant names one).")
            .Data(Gives(&AgamaService::Select)),
        // Staff accounts.
        Op("GET", "/api/v1/users-select", "user", "Every staff user, short.")
            .Data(Gives(&UserService::Select)),
        Op("PUT", "/api/v1/users-me", "user",
           "Changes the signed-in user's own name, e-mail or password (the role stays).")
            .Body(Takes<dto::UserReq>())
            .Fails(kPassword)
            .Fails({"ErrDataNotFound", "ErrEmailUsed"}),
        Op("GET", "/api/v1/users", "user", "The staff users.").Data(Gives(&UserService::Index)),
        Op("POST", "/api/v1/users", "user", "Adds a staff user (role EVIL, OPRA or EVAL).")
            .Body(Takes<dto::UserReq>())
            .Rules(dto::kUserCreateRules)
            .Fails(kPassword)
            .Fails(kRandom)
            .Fails({"ErrEmailUsed"}),
        Op("DELETE", "/api/v1/users/{id}", "user",
           "Deletes staff users (id: one id or several, comma-separated).")
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/users-delete", "user", "Deletes staff users by id.")
            .Body(Takes<dto::IdListReq>())
            .Fails({"ErrDataNotFound"}),
        Op("PUT", "/api/v1/users/{id}", "user", "Changes a staff user.")
            .Body(Takes<dto::UserReq>())
            .Rules(dto::kUserReqRules)
            .Fails(kPassword)
            .Fails({"ErrDataNotFound", "ErrEmailUsed"}),
        Op("POST", "/api/v1/users-master", "user", "Imports staff users from a workbook.")
            .Form({upload})
            .Fails(kWorkbookRead)
            .Fails(kPassword)
            .Fails(kRandom)
            .Fails({"ErrEmailsUsed", "ErrFormatTemplate"}),
        // Files.
        Op("POST", "/api/v1/medias", "media",
           "Stores an image pasted into the editor (a data URL); data is its address.")
            .Body(Takes<dto::CreateMediaReq>())
            .Data(Gives(&MediaService::Store))
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        Op("POST", "/api/v1/medias-bin", "media",
           "Stores a file of a bank (audio, support files); data is its address.")
            .Form(
                {{"file", "file", "the file"},
                 {"parent_id", "string", "the bank's id; without it the bank is not found", true}})
            .Data(Gives(&MediaService::Store))
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound"}),
        // Correction.
        Op("GET", "/api/v1/evaluations", "evaluation",
           "The banks with answers waiting for a hand correction.")
            .Data(Gives(&EvaluationService::Index))
            .Query({{"ts", "integer", "the question type: 2 essay (default)"}})
            .Fails({"ErrSesiInvalid"}),
        Op("GET", "/api/v1/evaluations/{id}", "evaluation",
           "A page of a bank's answers to correct.")
            .Data(Gives(&EvaluationService::Answers))
            .Query({{"qt", "integer", "the question type"}})
            .Paged()
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/evaluations", "evaluation",
           "Corrects one answer: point is the share of the question's weight, 0 to 1.")
            .Body(Takes<dto::EvaluationReq>())
            .Own({{412, "12", "Field point harus di antara 0 dan 1"}})
            .Fails(kRandom)
            .Fails({"ErrAnswerAlreadyCorrect", "ErrBanksoalNotFound", "ErrPermission",
                    "ErrSoalNotFound", "ErrUjianInvalid", "ErrUjianNotFound", "ErrValidation"}),
        Op("GET", "/api/v1/evaluations/{id}/ai-check", "evaluation",
           "Asks the AI provider for an opinion on an answer.")
            .Data(Gives(&EvaluationService::AiCheck))
            .Fails(kAi)
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/evaluations/{id}/answer-paper", "evaluation",
           "Reads an archive of scanned answer papers.")
            .Form({{"master", "file", "an archive (.zip) of scanned papers"}})
            .Data(Gives(&EvaluationService::StorePaper))
            .Fails(kImage)
            .Fails(kRandom)
            .Fails(kWordImport)
            .Fails({"ErrCropEncode", "ErrImageSize", "ErrPermission"}),
        Op("POST", "/api/v1/evaluations/{id}/code-paper", "evaluation",
           "Gives a scanned paper its answer code.")
            .Body(Takes<dto::EvaluationPaperCodeReq>())
            .Fails(kRandom)
            .Fails({"ErrCodeNotFound", "ErrCropExpired", "ErrNotCropId", "ErrPermission"}),
        // Settings.
        Op("GET", "/api/v1/settings", "setting", "The public settings of a package.")
            .Data(Gives(&SettingService::PackagedSetting))
            .Query({{"pc", "string", "the package code; another answers ErrPackageSetting", true,
                     Packages()}})
            .Own({{400, "", ""}})
            .Fails({"ErrPackageSetting"}),
        Op("GET", "/api/v1/settings/codes", "setting", "Settings by code.")
            .Data(Gives(&SettingService::Show))
            .Query({{"pc", "string", "setting codes, comma-separated", true}})
            .Own({{400, "", ""}}),
        Op("PATCH", "/api/v1/settings", "setting", "Changes settings: a list of code and value.")
            .Body(Takes<std::vector<dto::SettingData>>())
            .Fails(kImage)
            .Fails(kRandom),
        // Summaries and results.
        Op("GET", "/api/v1/banksoal-summary", "summary", "A page of the banks' item analyses.")
            .Data(Gives(&BanksoalSummaryService::Index))
            .Query(kBankFilter)
            .Paged(),
        Op("GET", "/api/v1/banksoal-summary/{id}", "summary", "A bank's item analysis.")
            .Data(Gives(&BanksoalSummaryService::Show)),
        Op("POST", "/api/v1/banksoal-summary/{id}", "summary", "Computes a bank's item analysis.")
            .Fails(kRandom),
        Op("GET", "/api/v1/banksoal-summary/{id}/excel", "summary",
           "Writes the analysis workbook; data is its address under /wormhole.")
            .Data(Gives(&BanksoalSummaryService::Excel))
            .Fails(kWorkbookWrite)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrSummaryNoConfig"}),
        Op("POST", "/api/v1/soal-summary/{id}", "summary",
           "Computes the per-question analysis of a bank.")
            .Fails(kRandom),
        Op("GET", "/api/v1/ledger-pesertas", "result", "A page of the participants' ledger.")
            .Data(Gives(&LedgerPesertaService::Index))
            .Query(kLedgerFilter)
            .Paged(),
        Op("GET", "/api/v1/ledger-pesertas/excel", "result",
           "Writes the ledger workbook; data is its address under /wormhole.")
            .Data(Gives(&LedgerPesertaService::Excel))
            .Query(With(kLedgerFilter, {"code", "string", "the workbook layout"}))
            .Fails(kWorkbookWrite)
            .Fails(kRandom),
        Op("GET", "/api/v1/hasil-ujians", "result", "A page of a schedule's results.")
            .Data(Gives(&HasilUjianService::Index))
            .Query(kResultFilter)
            .Paged(),
        Op("GET", "/api/v1/hasil-ujians/excel", "result",
           "Writes the results workbook; data is its address under /wormhole.")
            .Data(Gives(&HasilUjianService::Excel))
            .Query(With(kResultFilter,
                        {"excel_type",
                         "string",
                         "the layout: \"1\" the points of every answer, \"2\" the chosen "
                         "options' labels against the key, \"3\" points per competence item; "
                         "another answers ErrValidation",
                         true,
                         {"1", "2", "3"}}))
            .Fails(kWorkbookWrite)
            .Fails({"ErrBanksoalNoCompetence", "ErrDataNotFound", "ErrValidation"}),
        Op("GET", "/api/v1/hasil-ujians/{id}", "result", "One result with its answers.")
            .Data(Gives(&HasilUjianService::Show)),
        Op("POST", "/api/v1/hasil-ujians/{id}/regenerate", "result",
           "Scores every attempt of a schedule again.")
            .Fails(kRandom)
            .Fails({"ErrLocalDateTime", "ErrRaceConditionError", "ErrRegenerateFailed",
                    "ErrUjianNotFound"}),
        // Exam tokens and attempts.
        Op("GET", "/api/v1/tokens", "token", "Today's exam tokens.")
            .Data(Gives(&TokenService::Index)),
        Op("POST", "/api/v1/tokens", "token", "Makes a new exam token.")
            .Fails(kRandom)
            .Fails({"ErrTokenCreate"}),
        Op("GET", "/api/v1/siswa-ujians", "siswa-ujian", "A page of the attempts of a schedule.")
            .Data(Gives(&SiswaUjianService::Index))
            .Query({{"jadwal_id", "string", "the schedule"},
                    {"group_id", "string", "a group's id"},
                    {"peserta", "string", "part of a participant's name or exam number"},
                    {"status", "integer", "only attempts in this state"}})
            .Paged(),
        Op("POST", "/api/v1/siswa-ujians-finish", "siswa-ujian", "Finishes attempts by id.")
            .Body(Takes<dto::IdListReq>())
            .Fails({"ErrUjianNotFound"}),
        Op("POST", "/api/v1/siswa-ujians-reset", "siswa-ujian",
           "Resets attempts by id: the participant may start again.")
            .Body(Takes<dto::IdListReq>()),
        // Menus and role menus.
        Op("GET", "/api/v1/menus", "role", "The catalogue of action codes.")
            .Data(Gives(&MenuService::Index)),
        Op("GET", "/api/v1/role-menus", "role", "The action codes of each role.")
            .Data(Gives(&RoleMenuService::Index))
            .Fails({"ErrRoleMenuJson"}),
        Op("POST", "/api/v1/role-menus", "role", "Sets a role's action codes.")
            .Body(Takes<dto::RoleMenuData>())
            .Fails({"ErrRoleMenuJson"}),
        // Devices and the exam browser.
        Op("POST", "/api/v1/zux-browser/devices", "device",
           "Registers a device; the exam browser's extension proves itself with the secret.")
            .Body(Takes<dto::DeviceReq>())
            .Own({{401, "", ""}})
            .Fails(kRandom)
            .Fails({"ErrSecretCheck"}),
        Op("GET", "/api/v1/zux-browser/start", "device",
           "A liveness answer for the exam browser: the text 123.")
            .As(Kind::kText)
            .Text("123")
            .NoService(),
        Op("POST", "/api/v1/devices/verified", "device", "Verifies a device.")
            .Body(Takes<dto::DeviceVerifiedReq>())
            .Fails({"ErrDataNotFound"}),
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
            .Rules(dto::kCreateGroupMemberReqRules)
            .Fails(kRandom)
            .Fails({"ErrAlreadyMember", "ErrDataNotFound"}),
        Op("POST", "/api/v1/group-members/delete", "group", "Removes group members by id.")
            .Body(Takes<dto::IdListReq>()),
        Op("POST", "/api/v1/group-members/upload-master", "group",
           "Imports group members from a workbook (id: the group; none: the groups the workbook "
           "names).")
            .Form({upload,
                   {"id", "string", "the group's id; without it the group is not found", true}})
            .Fails(kWorkbookRead)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrGroupNotFound", "ErrNotSubGroup", "ErrTemplateCells",
                    "ErrTemplateRows"}),
        Op("GET", "/api/v1/sesi-schedules", "sesi", "A page of a schedule's session plan.")
            .Data(Gives(&SesiScheduleService::Index))
            .Query({{"jadwalId", "string", "the schedule"}, {"sesi", "integer", "a session"}})
            .Paged(),
        Op("POST", "/api/v1/sesi-schedules", "sesi", "Puts participants into a session.")
            .Body(Takes<dto::SesiScheduleReq>())
            .Fails(kRandom)
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/sesi-schedules/delete", "sesi", "Removes session entries by id.")
            .Body(Takes<dto::IdListReq>())
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/sesi-schedules/upload-master", "sesi",
           "Imports a schedule's sessions from a workbook.")
            .Form(
                {upload,
                 {"id", "string", "the schedule's id; without it the schedule is not found", true}})
            .Fails(kWorkbookRead)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrInvalidTemplate", "ErrPermission"}),
        Op("POST", "/api/v1/sesi-schedules/copy-default", "sesi",
           "Gives a schedule the participants' own sessions.")
            .Query({{"jadwal_id", "string", "the schedule"}})
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
        Op("GET", "/api/v1/rooms", "room", "The rooms.").Data(Gives(&RoomService::Index)),
        Op("POST", "/api/v1/rooms/upload-master", "room",
           "Imports rooms and their members from a workbook.")
            .Form({upload,
                   {"id", "string", "the event's id; without it the event is not found", true}})
            .Fails(kWorkbookRead)
            .Fails(kRandom)
            .Fails({"ErrDataNotFound", "ErrInvalidTemplate"}),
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
            .Form({{"master", "file", "the backup archive (.zip)"}})
            .Fails(kImage)
            .Fails(kBackupKey)
            .Fails({"ErrBackupNoBanksoal", "ErrBackupNoZux", "ErrNoUjianTwice"}),
        Op("GET", "/api/v1/backup-generate", "backup", "Writes a backup of the whole install.")
            .Fails(kImage)
            .Fails(kRandom)
            .Fails(kBackupKey)
            .Fails({"ErrBackupNoBanksoal"}),
        Op("DELETE", "/api/v1/backups/{id}", "backup", "Deletes a backup."),
        Op("GET", "/api/v1/delete-transaction", "backup",
           "Deletes every attempt, answer and result (the exam period is over)."),
        Op("GET", "/api/v1/info-features", "server",
           "Feature code to the address of its information file.")
            .Data(Gives(&InfoFeatureService::Index)),
        Op("GET", "/api/v1/shortcuts", "shortcut", "The shortcuts.")
            .Data(Gives(&ShortcutService::Index))
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/shortcuts", "shortcut", "Adds a shortcut.")
            .Body(Takes<dto::ShortcutRequest>())
            .Reply(Answer::kBare422)
            .Fails(kImage)
            .Fails(kRandom)
            .Fails({"ErrPermission"}),
        Op("DELETE", "/api/v1/shortcuts/{id}", "shortcut", "Deletes a shortcut.")
            .Fails({"ErrPermission"}),
        // The AI chat.
        Op("GET", "/api/v1/prompt-receive", "prompt", "")
            .As(Kind::kStream)
            .Query({{"ticket", "string", "the ticket POST /api/v1/prompt gave"},
                    {"sessionId", "string", "the chat session"},
                    {"locationId", "string", "where the chat is held"}})
            .Own({{401, "01", "ErrUnauthenticated"}})
            .NoService()
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/prompt", "prompt",
           "Sends a chat message; the reply comes as an event stream from prompt-receive with the "
           "ticket.")
            .Body(Takes<dto::PromptRequest>())
            .Reply(Answer::kReaderWords)
            .Data(Gives(&PromptService::Send))
            .Fails(kImage)
            .Fails(kRandom)
            .Fails(kBackupKey)
            .Fails(kAi)
            .Fails({"ErrPermission"}),
        Op("POST", "/api/v1/prompt/generate-question", "prompt",
           "Has the AI provider write questions into a bank.")
            .Body(Takes<dto::GenerateSoalReq>())
            .Rules(dto::kGenerateSoalReqRules)
            .Fails(kRandom)
            .Fails(kAi)
            .Fails({"ErrDataNotFound", "ErrPermission"}),
    };
}

// ---------------------------------------------------------------------------
// The document.

// The tags with the one line of the domain's words each stands for.
struct Tag {
    // name has to equal the tag text in Table letter for letter. A tag used there and absent here
    // is reported as a tag without its words.
    std::string_view name, about;
};
// The order of these entries is the order of the tags in the document. One that no route uses is
// left out, except "files", which belongs to the folder paths and occurs in no table entry.
constexpr Tag kTags[] = {
    {"auth",
     "Staff sign-in: a staff user (user) signs in with e-mail and password for a bearer token."},
    {"peserta-auth",
     "Participant sign-in: a participant (peserta) signs in with the exam number (no_ujian) on a "
     "registered device."},
    {"ujian",
     "The exam as a participant takes it (ujian): today's schedules, enrolment with the exam "
     "token, the paper (delta), answers, the finish."},
    {"soal", "Questions (soal) of a bank, each of one of sixteen question types (tipe_soal)."},
    {"banksoal",
     "Question banks (banksoal): a subject's questions, how many of each type a paper draws "
     "(jumlah) and their weight (persen), and support entries (reading texts, audio, images)."},
    {"jadwal",
     "Schedules (jadwal): an exam of banks on a day (tanggal) from a time (mulai) for a number of "
     "minutes (lama), for every participant of its event (CP) or a list (SP)."},
    {"event",
     "Exam events (event ujian): the exam period a schedule belongs to, and the participants' "
     "cards."},
    {"group", "Groups (group): classes and their sub-groups, and their members."},
    {"peserta",
     "Participants (peserta): the students who sit exams, each with an exam number (no_ujian), a "
     "major (jurusan) and a religion (agama)."},
    {"jurusan", "Majors (jurusan) and religions (agama) a participant belongs to."},
    {"matpel", "Subjects (matpel) a bank belongs to, and their correctors."},
    {"competence",
     "Competence blueprints: items (code, question type, number of questions, points, part) a "
     "competence bank's paper follows."},
    {"user",
     "Staff accounts (user) with their role: EVIL the head, OPRA the operator, EVAL the teacher."},
    {"role", "Action codes (menus) and the roles that hold them."},
    {"token",
     "Exam tokens: today's token a participant enters to start; and attempts reset or finished by "
     "staff."},
    {"siswa-ujian",
     "Attempts (siswa ujian): a participant's sitting of a schedule, its state (status_ujian) and "
     "time left (sisa_waktu)."},
    {"evaluation",
     "Hand correction (evaluation) of essays and agree/disagree answers, with scanned answer "
     "papers and an AI opinion."},
    {"summary",
     "Item analyses (summary) of a bank: difficulty and discrimination of each question."},
    {"result",
     "Results (hasil ujian) of the attempts, and the participants' ledger (ledger) across "
     "schedules."},
    {"sesi",
     "Sessions (sesi): the time slots a schedule runs in and which participants sit in which."},
    {"room", "Rooms (ruang) of an event and their members."},
    {"device",
     "Devices: the exam browser registers a device, staff verify it, and focus losses are counted "
     "(and may block)."},
    {"supervision", "The supervision websocket: who is connected and who left the page."},
    {"setting",
     "Settings of the install by code, and the public packages of them the front ends read."},
    {"media", "Images and files stored for questions and banks."},
    {"backup",
     "Backups of the whole install and the removal of every attempt after an exam period."},
    {"server", "The server itself: its clock, version and feature information."},
    {"shortcut", "Shortcuts on the staff dashboard."},
    {"prompt", "The AI chat and the AI's question writing."},
    {"files", "The storage folder (wormhole): the files that addresses in replies point to."},
};

// Several facts in this text also stand in code: the envelope codes in Envelopes, the page
// defaults 1 and 35 in Operation, and the bare 400 for a value the database cannot store. They are
// separate literals, so a change to one has to be carried over to the other by hand.
const char* kIntro =
    R"(The JSON API of the examination server. Every JSON reply is the envelope {"code","timestamp","message","data"}: code "00" and message "success" when it worked, "01" for a failure, "12" for a failed validation (HTTP 412, data: field name to its messages), "17" when no exam is running (the paper read). timestamp is the server's local time in RFC 3339.

Staff sign in with POST /api/v1/token/generate and send the token as "Authorization: Bearer <token>". Most staff routes also need an action code of the user's role (the security requirement names it; GET /api/v1/menus lists them, the role menus grant them). Participants sign in with POST /api/v1/token-peserta/generate on a registered device (POST /api/v1/zux-browser/devices) and send their own token the same way. The exam browser sends the install's secret (setting SECRET_ZUX_BROWSER) as its bearer.

Paged lists take page (default 1) and perPage (default 35) and answer {per_page,current_page,last_page,from,to,total,data}.

Request bodies are read leniently: unknown keys are ignored and a missing or null key is empty. A body that cannot be read at all is a bare 400 unless the route says otherwise. A value too long for its column is a bare 400 as well.

A failed step of a service answers 500 with code "01" and the step's fixed text as message (each operation lists its texts, each text a schema of components named by its registry function; a text with a value is a pattern); a failure of the database or the system answers "terjadi kesalahan pada server, kode permintaan: <request id>" and the request id is also the X-Request-ID header.

Beside the API the server serves the participants' front end at /, the staff front end at /adm and the storage folder at /wormhole (addresses that data of workbook and archive routes point to). Every reply allows any origin (Access-Control-Allow-Origin: *) and a CORS preflight (OPTIONS with Access-Control-Request-Method) of any path answers 204. Any route may also answer the web layer's bare statuses: 404 for an unknown route, 405, 408 for a body that stalls, 413 for a body over its limit, 429 when the rate limit is on and exceeded, 503 while the server stops.

See docs/exam-day.md for a whole exam walked through with curl.)";

// Becomes the description of the socket route. The timings are given by name and get their numbers
// from LiveChannels under x-websocket. The action code 0014A, however, is spelled out here and
// again in the 403 answer of Operation, so the two have to change together.
const char* kSocketText =
    R"(The supervision websocket, registered only when SERVER_WS_ACTIVE is on. Connect with the query parameter act="<token>;<kind>": kind "00" for a participant's token (the exam page), anything else (such as "01") for a staff token whose role holds action code 0014A (a staff token without it is refused with 403 before the upgrade). Any other token, and a participant without a registered device, is upgraded and closed at once with close code 1000.

Clients send nothing; text frames they send are ignored. Every frame the server sends is a WsFrame (components/schemas): {"event", "data"}, the event naming who receives it and the record of its data. x-websocket gives the timings: the server pings every ping-seconds, and a peer silent (no pong, no frame) for silence-seconds is cut without a close frame (the client sees 1006); a participant is shown gone leave-delay-seconds after the socket ended; a connection whose queue holds queue-frames frames drops further ones.)";

// Becomes the description of the stream route. LiveChannels gives the same three events as
// schemas, so names, order and encoding must agree with those. In a raw string the \n of the event
// format stays a backslash and a letter, which is what the reader is meant to see.
const char* kStreamText =
    R"(The AI chat's reply as server-sent events (text/event-stream). POST /api/v1/prompt answers a ticket; GET this route once with that ticket and the same sessionId (the ticket is single-use and expires; a wrong or used one answers 401 "unauthenticated").

Events, each "event: <name>\ndata: <text>\n\n":
- START, data "start sending the message";
- MSG, one per piece of the reply, data the piece's UTF-8 text in base64url ("-" and "_" for "+" and "/", "=" padding kept);
- END, data empty, after which the stream ends.
Pieces come only while AI is on and the session's last message still waits for its reply; otherwise START is followed by END. The ticket is good for 60 seconds. A session that cannot be read ends the stream after START without END.)";

// Adds the shared reply shapes Success, Failure, SystemText and Invalid as components. Operation
// refers to them by these exact names and narrows them with allOf, adding a route's data to
// Success and a single code to Failure. validation_text is the message of ErrValidation, so
// Invalid pins its message to the registry's own wording.
bj::object Envelopes(Schemas& s, const std::string& validation_text) {
    bj::object out;
    // One timestamp schema, copied into the three envelopes, since each of them lists its members
    // in full.
    bj::object ts{{"type", "string"},
                  {"format", "date-time"},
                  {"description", "the server's local time, RFC 3339"}};
    s.Named("Success",
            bj::object{{"type", "object"},
                       {"description", "A success: the route's data beside code \"00\"."},
                       {"properties",
                        bj::object{{"code", bj::object{{"const", "00"}}},
                                   {"timestamp", ts},
                                   {"message", bj::object{{"const", "success"}}},
                                   {"data", bj::object{{"description", "the route's data"}}}}},
                       {"required", bj::array{"code", "timestamp", "message", "data"}},
                       {"additionalProperties", false}});
    // code admits both values here. Operation lays a const over it and stores the result per code,
    // for example as "Failure01". data is the empty text for a failure, as for a success without
    // data.
    s.Named("Failure",
            bj::object{{"type", "object"},
                       {"properties",
                        bj::object{{"code", bj::object{{"enum", {"01", "17"}},
                                                       {"description",
                                                        "01 a failure, 17 no exam is running"}}},
                                   {"timestamp", ts},
                                   {"message", Described(Type("string"), "the failure's text")},
                                   {"data", bj::object{{"const", ""}}}}},
                       {"required", bj::array{"code", "timestamp", "message", "data"}},
                       {"additionalProperties", false}});
    // Describes the message alone, with neither a fixed text nor a pattern, because such wording
    // comes from outside the registries. Operation joins it with the envelope of code "01" just as
    // it does with a registry text.
    s.Named("SystemText",
            bj::object{{"type", "object"},
                       {"description",
                        "A failure the system or a library a step used words itself (a file, an "
                        "archive, an image, a document, the JSON of an uploaded file), not a text "
                        "of the registries: \"zip: Not a zip archive\", \"open <path>: No such "
                        "file or directory\", \"syntax error\" and the like."},
                       {"properties",
                        bj::object{{"message", Described(Type("string"), "the system's text")}}},
                       {"required", bj::array{"message"}}});
    // code and message are constants, and the variable part is in data: an object with one member
    // per failed field, each a list of texts. Two broken fields thus give two lists in one reply.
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

// ---------------------------------------------------------------------------
// The failure texts: every function of the error registries with its text,
// a value it takes shown as a pattern, and how replies show its kind.

struct Fault {
    std::string name;     // the registry function
    std::string text;     // the text, a value it takes as "…"
    std::string pattern;  // "" for a fixed text
    // Read off a sample call of the registry function in MakeFault. ShownAs turns it into the
    // status and code of the reply, and AddAll uses it to explain why a text is in no reply.
    base::Error::Kind kind = base::Error::Kind::kInternal;
};

// A control character that does not occur in ordinary wording, so finding it in a message shows
// where a text argument went.
constexpr std::string_view kTextMark = "\x01";
// Small enough for a 32-bit int, so the cast in Mark keeps its value, and long enough that its
// digits hardly turn up in a message by chance. MakeFault searches for those digits.
constexpr long kNumberMark = 1234567891;

template <typename A>
A Mark() {
    // A text parameter of a registry function has to be declared as std::string_view exactly.
    // Other types are treated as numbers, and one that a long cannot be cast to does not compile.
    if constexpr (std::is_same_v<A, std::string_view>) {
        return kTextMark;
    } else {
        return static_cast<A>(kNumberMark);
    }
}

// Learns a failure's text by calling its function with marker arguments and looking for the
// markers in the result, so the texts need not be repeated here. A function that builds "row " +
// number + ": " + text gives the text "row …: …" and the pattern "^row -?[0-9]+: .*$".
template <typename... A>
Fault MakeFault(std::string name, base::Error (*f)(A...)) {
    // The pack passes one marker for each parameter, and nothing to a function with a fixed text.
    // The function runs here just to be read, outside a request, so it must do no more than build
    // its error.
    const base::Error e = f(Mark<A>()...);
    Fault out{std::move(name), "", "", e.kind};
    const std::string number = std::to_string(kNumberMark);
    bool varies = false;
    std::string pattern = "^";
    // The loop header has no step of its own: a marker moves i on by its full length, a plain
    // character by one. The markers are tested first, so none of their characters is copied as
    // text.
    for (std::size_t i = 0; i < e.message.size();) {
        if (e.message.compare(i, kTextMark.size(), kTextMark) == 0) {
            out.text += "…";
            pattern += ".*";
            varies = true;
            i += kTextMark.size();
        } else if (e.message.compare(i, number.size(), number) == 0) {
            out.text += "…";
            pattern += "-?[0-9]+";
            varies = true;
            i += number.size();
        } else {
            const char c = e.message[i++];
            out.text += c;
            // Characters with a meaning in a regular expression are escaped, so "(1)" in a message
            // becomes "\(1\)" in the pattern and matches itself.
            if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) {
                pattern += '\\';
            }
            pattern += c;
        }
    }
    // A text without markers leaves pattern empty, and by that FaultBook knows to write a const.
    // The half-built pattern is dropped.
    if (varies) {
        out.pattern = pattern + "$";
    }
    return out;
}

// Lists the registry functions by hand, each as a text and as a pointer. The two must agree,
// because routes refer to the text while message and kind come from the function. ErrServerFault
// has to stay in the list: Operation puts it in place of system failures without testing that it
// was found.
std::vector<Fault> Faults() {
    return {
        MakeFault("ErrDataNotFound", &domain::ErrDataNotFound),
        MakeFault("ErrValidation", &domain::ErrValidation),
        MakeFault("ErrInvalidTemplate", &domain::ErrInvalidTemplate),
        MakeFault("ErrPermission", &domain::ErrPermission),
        MakeFault("ErrBanksoalNotFound", &domain::ErrBanksoalNotFound),
        MakeFault("ErrSoalNotFound", &domain::ErrSoalNotFound),
        MakeFault("ErrUjianNotFound", &domain::ErrUjianNotFound),
        MakeFault("ErrUjianInvalid", &domain::ErrUjianInvalid),
        MakeFault("ErrTokenInvalid", &domain::ErrTokenInvalid),
        MakeFault("ErrSesiInvalid", &domain::ErrSesiInvalid),
        MakeFault("ErrAnswerInvalid", &domain::ErrAnswerInvalid),
        MakeFault("ErrRaceConditionError", &domain::ErrRaceConditionError),
        MakeFault("ErrPesertaAuthPFailed", &domain::ErrPesertaAuthPFailed),
        MakeFault("ErrDeviceNotRegistered", &domain::ErrDeviceNotRegistered),
        MakeFault("ErrDeviceNotVerified", &domain::ErrDeviceNotVerified),
        MakeFault("ErrLoginNotAllowAgent", &domain::ErrLoginNotAllowAgent),
        MakeFault("ErrLogoutCodeInvalid", &domain::ErrLogoutCodeInvalid),
        MakeFault("ErrUserNotFound", &domain::ErrUserNotFound),
        MakeFault("ErrAnswerAlreadyCorrect", &domain::ErrAnswerAlreadyCorrect),
        MakeFault("ErrBanksoalLocked", &domain::ErrBanksoalLocked),
        MakeFault("ErrAiNotActive", &domain::ErrAiNotActive),
        MakeFault("ErrAiServiceError", &domain::ErrAiServiceError),
        MakeFault("ErrInvalidTemplateDocx", &domain::ErrInvalidTemplateDocx),
        MakeFault("ErrEntryNotFound", &domain::ErrEntryNotFound),
        MakeFault("ErrDeadline", &domain::ErrDeadline),
        MakeFault("ErrMaxOptions", &domain::ErrMaxOptions),
        MakeFault("ErrMaxImageOptions", &domain::ErrMaxImageOptions),
        MakeFault("ErrSummaryNoConfig", &domain::ErrSummaryNoConfig),
        MakeFault("ErrNotPng", &domain::ErrNotPng),
        MakeFault("ErrNotJpeg", &domain::ErrNotJpeg),
        MakeFault("ErrOutsideStorage", &domain::ErrOutsideStorage),
        MakeFault("ErrPngEncode", &domain::ErrPngEncode),
        MakeFault("ErrImportTooLarge", &domain::ErrImportTooLarge),
        MakeFault("ErrNoHtmlFile", &domain::ErrNoHtmlFile),
        MakeFault("ErrCropEncode", &domain::ErrCropEncode),
        MakeFault("ErrNoValidToken", &domain::ErrNoValidToken),
        MakeFault("ErrGoogleInactive", &domain::ErrGoogleInactive),
        MakeFault("ErrPictureType", &domain::ErrPictureType),
        MakeFault("ErrNoWordDocument", &domain::ErrNoWordDocument),
        MakeFault("ErrArchiveTooLarge", &domain::ErrArchiveTooLarge),
        MakeFault("ErrNotCropId", &domain::ErrNotCropId),
        MakeFault("ErrTemplateRows", &domain::ErrTemplateRows),
        MakeFault("ErrTemplateCells", &domain::ErrTemplateCells),
        MakeFault("ErrFormatTemplate", &domain::ErrFormatTemplate),
        MakeFault("ErrPackageSetting", &domain::ErrPackageSetting),
        MakeFault("ErrSecretCheck", &domain::ErrSecretCheck),
        MakeFault("ErrLoggedIn", &domain::ErrLoggedIn),
        MakeFault("ErrRoleMenuJson", &domain::ErrRoleMenuJson),
        MakeFault("ErrTokenCreate", &domain::ErrTokenCreate),
        MakeFault("ErrBackupNoBanksoal", &domain::ErrBackupNoBanksoal),
        MakeFault("ErrBackupNoZux", &domain::ErrBackupNoZux),
        MakeFault("ErrPasswordCreate", &domain::ErrPasswordCreate),
        MakeFault("ErrPhotoCount", &domain::ErrPhotoCount),
        MakeFault("ErrPhotoSize", &domain::ErrPhotoSize),
        MakeFault("ErrPhotoFolder", &domain::ErrPhotoFolder),
        MakeFault("ErrDocumentIdInvalid", &domain::ErrDocumentIdInvalid),
        MakeFault("ErrAnswerImageSize", &domain::ErrAnswerImageSize),
        MakeFault("ErrAnswerImageCount", &domain::ErrAnswerImageCount),
        MakeFault("ErrPercent", &domain::ErrPercent),
        MakeFault("ErrNoSoal", &domain::ErrNoSoal),
        MakeFault("ErrWrongSecret", &domain::ErrWrongSecret),
        MakeFault("ErrPauseNotActive", &domain::ErrPauseNotActive),
        MakeFault("ErrResumeNotPaused", &domain::ErrResumeNotPaused),
        MakeFault("ErrEmailUsed", &domain::ErrEmailUsed),
        MakeFault("ErrNotSupported", &domain::ErrNotSupported),
        MakeFault("ErrImageBase64", &domain::ErrImageBase64),
        MakeFault("ErrImageType", &domain::ErrImageType),
        MakeFault("ErrImageTooLarge", &domain::ErrImageTooLarge),
        MakeFault("ErrCropExpired", &domain::ErrCropExpired),
        MakeFault("ErrCodeNotFound", &domain::ErrCodeNotFound),
        MakeFault("ErrMenuDenied", &domain::ErrMenuDenied),
        MakeFault("ErrNoUjianUsed", &domain::ErrNoUjianUsed),
        MakeFault("ErrAlreadyMember", &domain::ErrAlreadyMember),
        MakeFault("ErrBanksoalNoCompetence", &domain::ErrBanksoalNoCompetence),
        MakeFault("ErrImageSize", &domain::ErrImageSize),
        MakeFault("ErrDocumentUnreadable", &domain::ErrDocumentUnreadable),
        MakeFault("ErrMinTest", &domain::ErrMinTest),
        MakeFault("ErrGroupNotFound", &domain::ErrGroupNotFound),
        MakeFault("ErrNotSubGroup", &domain::ErrNotSubGroup),
        MakeFault("ErrRegenerateFailed", &domain::ErrRegenerateFailed),
        MakeFault("ErrAccountInactive", &domain::ErrAccountInactive),
        MakeFault("ErrEmailsUsed", &domain::ErrEmailsUsed),
        MakeFault("ErrPesertaInJadwal", &domain::ErrPesertaInJadwal),
        MakeFault("ErrNoUjianTwice", &domain::ErrNoUjianTwice),
        MakeFault("ErrAgamaNotFound", &domain::ErrAgamaNotFound),
        MakeFault("ErrJurusanNotFound", &domain::ErrJurusanNotFound),
        MakeFault("ErrPhotoName", &domain::ErrPhotoName),
        MakeFault("ErrPhotoWrite", &domain::ErrPhotoWrite),
        MakeFault("ErrUnauthenticated", &domain::ErrUnauthenticated),
        MakeFault("ErrUserCredential", &domain::ErrUserCredential),
        MakeFault("ErrLoginExpired", &domain::ErrLoginExpired),
        MakeFault("ErrBanksoalIdRequired", &domain::ErrBanksoalIdRequired),
        MakeFault("ErrSoalIdRequired", &domain::ErrSoalIdRequired),
        MakeFault("ErrTooManyRequests", &domain::ErrTooManyRequests),
        MakeFault("ErrServerFault", &domain::ErrServerFault),
        MakeFault("ErrRandomSource", &base::ErrRandomSource),
        MakeFault("ErrRandomBelowZero", &base::ErrRandomBelowZero),
        MakeFault("ErrCombination", &base::ErrCombination),
        MakeFault("ErrBcryptTooLong", &base::ErrBcryptTooLong),
        MakeFault("ErrBcryptNul", &base::ErrBcryptNul),
        MakeFault("ErrBcryptCost", &base::ErrBcryptCost),
        MakeFault("ErrBcryptRandom", &base::ErrBcryptRandom),
        MakeFault("ErrBcryptSalt", &base::ErrBcryptSalt),
        MakeFault("ErrBcryptHash", &base::ErrBcryptHash),
        MakeFault("ErrRfc3339", &base::ErrRfc3339),
        MakeFault("ErrLocalDateTime", &base::ErrLocalDateTime),
        MakeFault("ErrListen", &base::ErrListen),
        MakeFault("ErrRolledBack", &base::ErrRolledBack),
        MakeFault("ErrCommitUnknown", &base::ErrCommitUnknown),
        MakeFault("ErrFile", &base::ErrFile),
        MakeFault("ErrFileClosed", &base::ErrFileClosed),
        MakeFault("ErrCipherSetup", &base::ErrCipherSetup),
        MakeFault("ErrCipherFailed", &base::ErrCipherFailed),
        MakeFault("ErrCipherKeySize", &base::ErrCipherKeySize),
        MakeFault("ErrCipherEncrypt", &base::ErrCipherEncrypt),
        MakeFault("ErrCipherEncryptRandom", &base::ErrCipherEncryptRandom),
        MakeFault("ErrCipherBase64", &base::ErrCipherBase64),
        MakeFault("ErrCipherBlockSize", &base::ErrCipherBlockSize),
        MakeFault("ErrCipherTooShort", &base::ErrCipherTooShort),
        MakeFault("ErrCipherAuth", &base::ErrCipherAuth),
        MakeFault("ErrBase64At", &base::ErrBase64At),
        MakeFault("ErrBackupKeyMissing", &base::ErrBackupKeyMissing),
        MakeFault("ErrBackupKeySize", &base::ErrBackupKeySize),
        MakeFault("ErrColumnKeyMissing", &base::ErrColumnKeyMissing),
        MakeFault("ErrColumnKeySize", &base::ErrColumnKeySize),
        MakeFault("ErrJsonType", &base::ErrJsonType),
        MakeFault("ErrJsonNul", &base::ErrJsonNul),
        MakeFault("ErrSoalNoCorrect", &base::ErrSoalNoCorrect),
        MakeFault("ErrSoalComplexNoCorrect", &base::ErrSoalComplexNoCorrect),
        MakeFault("ErrXlsxLib", &base::ErrXlsxLib),
        MakeFault("ErrXlsxSheetNotAdded", &base::ErrXlsxSheetNotAdded),
        MakeFault("ErrXlsxWriterClosed", &base::ErrXlsxWriterClosed),
        MakeFault("ErrXlsxNoSheet", &base::ErrXlsxNoSheet),
        MakeFault("ErrXlsxNotCreated", &base::ErrXlsxNotCreated),
        MakeFault("ErrXlsxTooLarge", &base::ErrXlsxTooLarge),
        MakeFault("ErrXlsxDoctype", &base::ErrXlsxDoctype),
        MakeFault("ErrXlsxMalformed", &base::ErrXlsxMalformed),
        MakeFault("ErrXlsxMissingPart", &base::ErrXlsxMissingPart),
        MakeFault("ErrXlsxUnreadablePart", &base::ErrXlsxUnreadablePart),
        MakeFault("ErrXlsxNoParser", &base::ErrXlsxNoParser),
        MakeFault("ErrXlsxRowRef", &base::ErrXlsxRowRef),
        MakeFault("ErrXlsxTooManyRows", &base::ErrXlsxTooManyRows),
        MakeFault("ErrXlsxCellRef", &base::ErrXlsxCellRef),
        MakeFault("ErrXlsxTooManyCells", &base::ErrXlsxTooManyCells),
        MakeFault("ErrXlsxSharedString", &base::ErrXlsxSharedString),
        MakeFault("ErrXlsxNotWorkbook", &base::ErrXlsxNotWorkbook),
        MakeFault("ErrXlsxNoWorksheetPart", &base::ErrXlsxNoWorksheetPart),
        MakeFault("ErrXlsxOpen", &base::ErrXlsxOpen),
        MakeFault("ErrXlsxReaderClosed", &base::ErrXlsxReaderClosed),
        MakeFault("ErrXlsxNoSheets", &base::ErrXlsxNoSheets),
        MakeFault("ErrXlsxSheetMissing", &base::ErrXlsxSheetMissing),
        MakeFault("ErrXlsxClose", &base::ErrXlsxClose),
        MakeFault("ErrBodyGone", &base::ErrBodyGone),
        MakeFault("ErrMultipartRead", &base::ErrMultipartRead),
        MakeFault("ErrMultipartFile", &base::ErrMultipartFile),
        MakeFault("ErrMultipartEof", &base::ErrMultipartEof),
        MakeFault("ErrMultipartDelimiter", &base::ErrMultipartDelimiter),
        MakeFault("ErrMultipartHeader", &base::ErrMultipartHeader),
        MakeFault("ErrMultipartValueSize", &base::ErrMultipartValueSize),
        MakeFault("ErrNotMultipart", &base::ErrNotMultipart),
        MakeFault("ErrNoBoundary", &base::ErrNoBoundary),
        MakeFault("ErrAiCall", &base::ErrAiCall),
        MakeFault("ErrAiListenerGone", &base::ErrAiListenerGone),
        MakeFault("ErrAiUnreadable", &base::ErrAiUnreadable),
        MakeFault("ErrAiStreamCut", &base::ErrAiStreamCut),
        MakeFault("ErrAiNoKey", &base::ErrAiNoKey),
        MakeFault("ErrAiSchema", &base::ErrAiSchema),
        MakeFault("ErrReplyTooLarge", &base::ErrReplyTooLarge),
        MakeFault("ErrExchangeCut", &base::ErrExchangeCut),
        MakeFault("ErrRefused", &base::ErrRefused),
        MakeFault("ErrNotAddress", &base::ErrNotAddress),
        MakeFault("ErrPictureNotHttps", &base::ErrPictureNotHttps),
        MakeFault("ErrTokenExchange", &base::ErrTokenExchange),
        MakeFault("ErrTokenUnreadable", &base::ErrTokenUnreadable),
        MakeFault("ErrTokenNoAccess", &base::ErrTokenNoAccess),
        MakeFault("ErrSigningStart", &base::ErrSigningStart),
        MakeFault("ErrAssertionSign", &base::ErrAssertionSign),
        MakeFault("ErrKeyNotJson", &base::ErrKeyNotJson),
        MakeFault("ErrKeyNoEmail", &base::ErrKeyNoEmail),
        MakeFault("ErrKeyUnreadable", &base::ErrKeyUnreadable),
        MakeFault("ErrKeyNotRsa", &base::ErrKeyNotRsa),
    };
}

// Registry failures that no route answers with, and why.
const std::map<std::string_view, std::string_view> kNotFromRoutes = {
    {"ErrListen", "start-up only: the server could not listen, and stops"},
    {"ErrColumnKeyMissing", "start-up only: the column key is checked before the server listens"},
    {"ErrColumnKeySize", "start-up only: the column key is checked before the server listens"},
};

// The failures of the registries by name, and which the document refers to.
class FaultBook {
public:
    // s is kept by reference and has to outlive the book, as Ref and AddAll add components to it.
    explicit FaultBook(Schemas& s) : s_(s) {
        for (auto& f : Faults()) {
            // The key is copied out first because f is moved into the map by the same call. Should
            // two entries have one name, emplace keeps the first.
            std::string name = f.name;
            by_name_.emplace(std::move(name), std::move(f));
        }
    }
    const Fault* Find(std::string_view name) const {
        // The map compares std::string keys, hence the temporary string. The pointer stays valid
        // as long as the book, since by_name_ does not change after the constructor and a std::map
        // does not move its nodes.
        auto it = by_name_.find(std::string(name));
        return it == by_name_.end() ? nullptr : &it->second;
    }
    // The schema of the fault's message, as a component; the name noted as
    // used (unknown names are the generator's problem, listed once).
    bj::value Ref(std::string_view name) {
        const Fault* f = Find(name);
        if (f == nullptr) {
            // Generation goes on with the general Failure schema in this place, so one run can
            // report several unknown names.
            unknown_.insert(std::string(name));
            return Schemas::Ref("Failure");
        }
        // The mark has to be set before AddAll runs. A failure without it is then described as
        // absent from replies.
        used_.insert(f->name);
        return s_.Named(f->name, Schema(*f));
    }
    // Every fault as a component, those no reply refers to described as such.
    void AddAll() {
        // Has to come after the last operation, because it reads used_, which the operations fill
        // through Ref. Entries already used have their component and are passed over.
        for (const auto& [name, f] : by_name_) {
            if (used_.contains(name)) {
                continue;
            }
            bj::object schema = Schema(f).as_object();
            // The first test that fits gives the reason: a start-up failure from kNotFromRoutes,
            // then the two kinds whose texts replies do not carry. A failure that passes all of
            // these is one a route ought to list, so it is also put into unused_ and reported.
            std::string why;
            if (auto it = kNotFromRoutes.find(name); it != kNotFromRoutes.end()) {
                why = it->second;
            } else if (f.kind == base::Error::Kind::kSystem) {
                why = "logged only: a reply shows ErrServerFault instead";
            } else if (f.kind == base::Error::Kind::kBadRequest) {
                why = "a form or body that cannot be read: a bare 400, never a message";
            } else {
                unused_.push_back(name);
                why = "no route lists it";
            }
            // DropUnreachable looks for this key. It keeps the schema although no route refers to
            // it, and lists it in the document's own x-not-in-replies section.
            schema["x-not-in-replies"] = why;
            s_.Named(name, schema);
        }
    }
    const std::set<std::string>& Unknown() const { return unknown_; }
    // Empty until AddAll has run.
    const std::vector<std::string>& Unused() const { return unused_; }

private:
    static bj::value Schema(const Fault& f) {
        // The result describes just the message member. Operation joins it by allOf with the
        // envelope of the failure's code, and the other members come from there.
        bj::object message;
        if (f.pattern.empty()) {
            message["const"] = f.text;
        } else {
            message["type"] = "string";
            message["pattern"] = f.pattern;
            message["description"] = "\"" + f.text + "\", a value in place of …";
        }
        return bj::object{{"type", "object"},
                          {"properties", bj::object{{"message", message}}},
                          {"required", bj::array{"message"}}};
    }

    Schemas& s_;
    std::map<std::string, Fault> by_name_;
    // used_ steers AddAll and unknown_ feeds the problems list. Both are sets, so a name referred
    // to by many routes counts once.
    std::set<std::string> used_, unknown_;
    std::vector<std::string> unused_;
};

// What one status of a route answers: each part with a short label (the
// shared ones are named by their labels), its JSON failures by code, other
// JSON schemas, and whether a bare status comes too.
struct Answers {
    // about collects the sentences of the description, labels the short names that make up
    // x-shared-name. Both keep the order of first mention, so two routes that collect the same
    // parts in the same order get equal text, which ShareResponses needs to recognise them.
    std::vector<std::string> about, labels;
    std::map<std::string, std::vector<std::string>> messages;  // code -> fault names
    std::vector<bj::value> other;
    bool text = false;
    // Holds two sorts of key: schemas as JSON text and sentences with a leading '#'. The JSON text
    // of an object starts with '{', so the two cannot be mistaken for each other.
    std::set<std::string> seen;

    // Lists a failure under its envelope code. One that is named twice, as when Fails repeats what
    // the answer kind has already noted, is listed once, while a new sentence about it is still
    // added to the description.
    void Message(std::string code, std::string fault, std::string what) {
        auto& list = messages[code];
        if (std::find(list.begin(), list.end(), fault) == list.end()) {
            list.push_back(fault);
        }
        Note(std::move(what), fault);
    }
    // The flag makes Operation add a text/plain body to this status, next to the JSON parts if
    // there are some. A 400, for instance, can come in both forms.
    void Bare(std::string what, std::string label) {
        text = true;
        Note(std::move(what), std::move(label));
    }
    void Json(bj::value schema, std::string what, std::string label) {
        // Schemas are compared by their written text. The Invalid reference of the rules and that
        // of a route's own check so give one schema, while both sentences are kept.
        std::string key = util::json::Write(schema);
        if (seen.insert(key).second) {
            other.push_back(std::move(schema));
        }
        Note(std::move(what), std::move(label));
    }
    void Note(std::string what, std::string label) {
        // An empty sentence is stored too, and Operation skips it when it joins the lines. The
        // label is added independently, so a failure without a note still counts in the shared
        // name.
        if (seen.insert("#" + what).second) {
            about.push_back(std::move(what));
        }
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            labels.push_back(std::move(label));
        }
    }
};

// How a route shows a failure of the kind: its status and envelope code,
// "" for a bare status, "12" for a field message.
struct Shown {
    int status;
    std::string code;
};
Shown ShownAs(Answer route, base::Error::Kind kind) {
    // The first entry that fits wins. An entry for a single kind has therefore to stand before one
    // without a kind for the same route. Without a match the kind alone decides: kUnstorable and
    // kBadRequest give a bare 400, the others 500 with code "01".
    for (const auto& s : SpecialAnswers()) {
        if (s.route == route && (!s.kind || *s.kind == kind)) {
            return {s.status, std::string(s.code)};
        }
    }
    if (kind == base::Error::Kind::kUnstorable || kind == base::Error::Kind::kBadRequest) {
        return {400, ""};
    }
    return {500, "01"};
}

// Rewrites the router's parameters for OpenAPI: "/soals/:id/next" becomes "/soals/{id}/next". A
// colon counts only directly after a slash, so one inside a segment is copied as it is. A path
// that has braces already passes through unchanged, as the table's paths do in AddExamples.
std::string OpenApiPath(std::string_view registered) {
    std::string out;
    std::size_t i = 0;
    while (i < registered.size()) {
        if (registered[i] == ':' && i > 0 && registered[i - 1] == '/') {
            auto end = registered.find('/', i);
            if (end == std::string_view::npos) {
                // A parameter in the last segment has no slash after it and runs to the end of the
                // path.
                end = registered.size();
            }
            out += "{" + std::string(registered.substr(i + 1, end - i - 1)) + "}";
            // i stops at the slash and not behind it, so the slash is copied in the next round.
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
        // The cast to unsigned char keeps tolower defined for bytes above 127, which may be
        // negative as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The body schema with the route's rules on top of the record's.
bj::value BodySchema(Schemas& s, const Op& op) {
    // The call walks the record and makes sure that its component exists, which the lookup below
    // needs. Without rules or allowed values that reference is the whole answer.
    bj::value base = op.body(s);
    if (op.rules.empty() && op.one_of.empty()) {
        return base;
    }
    // With rules the body must be a record given as a $ref; the schema of a list has none, and at
    // would throw. The component's name is what follows the last slash, as in
    // "#/components/schemas/UserReqInput". rec and props refer into the component store, so
    // nothing may be named in it while they are in use.
    const auto& comp = s.Components();
    std::string ref(base.at("$ref").as_string());
    const bj::object& rec = comp.at(ref.substr(ref.rfind('/') + 1)).as_object();
    const bj::object& props = rec.at("properties").as_object();
    // Holds just what the rules add. The record's component stays untouched, because routes may
    // share it under different rules: changing one's own account takes the same UserReq as adding
    // a user, but has no rules in the table.
    bj::object more;
    bj::array required;
    for (const auto& rule : op.rules) {
        bj::object p;
        // at throws when a rule names a member that the record lacks, so a renamed member stops
        // the run here instead of quietly losing its rule.
        const bj::value& member = props.at(rule.field);
        std::string type;
        // A nullable member has the list ["string", "null"], whose first entry is the real type. A
        // member given by a $ref has no type; type stays empty, and required then adds neither a
        // length nor a zero limit.
        if (member.is_object() && member.as_object().contains("type")) {
            const auto& t = member.at("type");
            type = t.is_string() ? std::string(t.as_string()) : std::string(t.at(0).as_string());
        }
        std::string_view rules = rule.rules;
        // Takes one rule per round from a list such as "required,max=5": first "required", then
        // "max=5" with the name "max" and the parameter "5". After the last piece comma is npos,
        // rules becomes empty and the loop ends.
        while (!rules.empty()) {
            auto comma = rules.find(',');
            std::string_view one = rules.substr(0, comma);
            rules = comma == std::string_view::npos ? "" : rules.substr(comma + 1);
            auto eq = one.find('=');
            std::string_view name = one.substr(0, eq);
            std::string_view param = eq == std::string_view::npos ? "" : one.substr(eq + 1);
            if (name == "required") {
                // The rule asks for more than presence: a text must not be empty and a number must
                // not be 0. A required integer member so gets {"not": {"const": 0}} beside its
                // place in the required list.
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
                // min and max need a number after the '=', since stoll throws without one. On a
                // list they bound the number of entries: "min=1" becomes minItems 1.
                long long n = std::stoll(std::string(param));
                if (type == "array") {
                    p[name == "min" ? "minItems" : "maxItems"] = n;
                } else {
                    p[name == "min" ? "minimum" : "maximum"] = n;
                }
            }
        }
        // The rule text is repeated whole in the description, so rules that have no schema keyword
        // here, such as omitempty, still show.
        p["description"] = "rules: " + std::string(rule.rules);
        more[rule.field] = p;
    }
    for (const auto& [member, values] : op.one_of) {
        // For a member that no rule has touched, operator[] inserts a null, which is turned into
        // an object first. For one with rules the enum is set beside what they gave.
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

// An identifier-safe name of the route: the method and the path's words in
// camel case, a parameter as "By" and its name: getBanksoalsByIdPreview.
std::string OperationId(std::string_view method, std::string_view path) {
    // PUT with "/api/v1/competence-items/{id}" gives "putCompetenceItemsById": slash and hyphen
    // vanish and ask for a capital, and the opening brace adds "By".
    std::string out = Lower(method);
    if (path.starts_with("/api/v1")) {
        // 7 is the length of "/api/v1". A path outside it keeps all of its words, so GET
        // "/ws/message" gives "getWsMessage".
        path.remove_prefix(7);
    }
    bool up = true;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '{') {
            out += "By";
            up = true;
        } else if (c == '/' || c == '-' || c == '_' || c == '}') {
            up = true;
        } else {
            out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            up = false;
        }
    }
    return out;
}

// The form of an upload route: its file fields as binary, its other fields.
// Whether the route's steps work with files, archives, images or
// documents, whose failures the system or a library words (SystemText).
bool WorksWithFiles(const Op& op) {
    // A file field settles the question by itself; otherwise the route's failure names are
    // searched below.
    for (const auto& f : op.form) {
        if (f.type == "file") {
            return true;
        }
    }
    for (auto name : op.fails) {
        // One name from one of these families is enough. kWorkbookRead is not among them, because
        // the routes that list it take their workbook as a file field and were answered above.
        for (const Names* family :
             {&kWorkbookWrite, &kImage, &kBackupKey, &kWordImport, &kGoogle}) {
            if (std::find(family->begin(), family->end(), name) != family->end()) {
                return true;
            }
        }
    }
    return false;
}

// Describes a multipart body. A file becomes a binary string and is required whatever its flag
// says, while another field is required only if it is marked so.
bj::value FormSchema(const Op& op) {
    bj::object props;
    bj::array required;
    for (const auto& f : op.form) {
        if (f.type == "file") {
            props[f.name] = bj::object{{"type", "string"},
                                       {"format", "binary"},
                                       {"contentMediaType", "application/octet-stream"},
                                       {"description", f.about}};
            required.emplace_back(f.name);
        } else {
            props[f.name] = bj::object{{"type", f.type}, {"description", f.about}};
            if (f.required) {
                required.emplace_back(f.name);
            }
        }
    }
    return bj::object{{"type", "object"}, {"properties", props}, {"required", required}};
}

// Builds the entry of one route. Body, guard, own answers and service steps first add their parts
// to replies, by status; then the success answer is made, and last the collected statuses are
// written with their failures grouped by code. On the way components are added to s and failures
// marked as used in faults. guard may be null, and then neither security nor the guard's replies
// are written.
bj::object Operation(Schemas& s,
                     FaultBook& faults,
                     const bj::object& live,
                     const Op& op,
                     const middleware::RouteGuard* guard) {
    bj::object o;
    o["tags"] = bj::array{op.tag};
    o["operationId"] = OperationId(op.method, op.path);
    // These two kinds bring fixed texts. Setting the description here also keeps the guard section
    // below from writing one of its own.
    if (op.kind == Kind::kSocket) {
        o["summary"] = "The supervision websocket.";
        o["description"] = kSocketText;
        // live contains a reference to the frame schemas. As no reply of the route refers to them,
        // this is what keeps them in the document when unreachable schemas are dropped.
        o["x-websocket"] = live;
    } else if (op.kind == Kind::kStream) {
        o["summary"] = "The AI chat's reply as an event stream.";
        o["description"] = kStreamText;
    } else {
        o["summary"] = op.summary;
    }

    bj::array params;
    std::string_view path = op.path;
    // Takes the parameters in path order: "/banksoals/{id}/supports/{code}" gives id, then code.
    // An opening brace in the table must have its closing one, since end is used without a test.
    for (std::size_t at = path.find('{'); at != std::string_view::npos;
         at = path.find('{', at + 1)) {
        auto end = path.find('}', at);
        params.push_back(bj::object{{"name", path.substr(at + 1, end - at - 1)},
                                    {"in", "path"},
                                    {"required", true},
                                    {"schema", Type("string")}});
    }
    // schema is taken by value, because the allowed values are added to it before it moves into
    // the parameter. A field without values keeps its plain type.
    auto query = [&](const Field& f, bj::object schema) {
        if (!f.values.empty()) {
            bj::array list;
            for (auto v : f.values) {
                list.emplace_back(v);
            }
            schema["enum"] = std::move(list);
        }
        bj::object p{{"name", f.name}, {"in", "query"}, {"description", f.about}};
        if (f.required) {
            p["required"] = true;
        }
        p["schema"] = std::move(schema);
        params.push_back(std::move(p));
    };
    // The paging parameters come first. Their limits stand in the schema and in words, as a value
    // below 1 is not refused but read as the default.
    if (op.paged) {
        query({"page", "integer", "the page, from 1; below 1 (or not a number) reads as 1"},
              bj::object{{"type", "integer"}, {"minimum", 1}, {"default", 1}});
        query({"perPage", "integer",
               "rows per page; below 1 (or not a number) reads as the default 35"},
              bj::object{{"type", "integer"}, {"minimum", 1}, {"default", 35}});
    }
    for (const auto& f : op.query) {
        query(f, Type(f.type).as_object());
    }
    // The socket's parameter is written here and not in the table, next to the other texts that
    // belong to this one route.
    if (op.kind == Kind::kSocket) {
        query({"act", "string", "\"<token>;00\" for a participant, \"<token>;01\" for staff", true},
              Type("string").as_object());
    }
    if (!params.empty()) {
        o["parameters"] = params;
    }

    // An ordered map, so the statuses come out ascending, in whatever order the parts below add
    // them.
    std::map<int, Answers> replies;
    // A failure of the registries as this route shows it.
    auto fail = [&](std::string_view name, std::string what) {
        // Works out how this route shows a failure: the name gives its kind, ShownAs gives status
        // and code for the kind, and the code gives the form, which is a bare status, the Invalid
        // envelope or a message.
        const Fault* f = faults.Find(name);
        if (f == nullptr) {
            faults.Ref(name);  // noted as unknown
            return;
        }
        // The text of a system failure goes to the log and not to the client, so ErrServerFault is
        // listed in its place. The exchange has to come before ShownAs and before the name is
        // noted; otherwise the system failure would count as used in replies.
        if (f->kind == base::Error::Kind::kSystem) {
            f = faults.Find("ErrServerFault");
        }
        const Shown at = ShownAs(op.answer, f->kind);
        if (at.code.empty()) {
            // A bare status cannot show which failure occurred, so an empty note is replaced by a
            // general sentence.
            replies[at.status].Bare(what.empty() ? "a step failed" : what, "Bare");
        } else if (at.code == "12") {
            replies[at.status].Json(Schemas::Ref("Invalid"), "a field check failed", "Invalid");
        } else {
            replies[at.status].Message(at.code, f->name, std::move(what));
        }
    };

    // A route has a JSON body or a form: the form is looked at only when there is no body.
    if (op.body != nullptr) {
        o["requestBody"] = bj::object{
            {"required", true},
            {"content",
             bj::object{{"application/json", bj::object{{"schema", BodySchema(s, op)}}}}}};
        // Asks how this route shows a body that cannot be read. By the general rule that is a bare
        // 400. A route for which SpecialAnswers gives a code answers with an envelope instead, and
        // then the reader's possible texts are listed one by one.
        const Shown at = ShownAs(op.answer, base::Error::Kind::kBadRequest);
        if (at.code.empty()) {
            replies[at.status].Bare("a body that cannot be read", "Unreadable");
        } else {
            for (auto name : kReaderWords) {
                fail(name, "");
            }
            // The words of the JSON reader are no registry failure, so they get a component of
            // their own. The loop that writes the replies finds no Fault of this name and refers
            // to the component directly.
            s.Named(
                "JsonReaderWords",
                bj::object{{"type", "object"},
                           {"properties",
                            bj::object{{"message", bj::object{{"type", "string"},
                                                              {"description",
                                                               "the JSON reader's own words for a "
                                                               "text that is not JSON"}}}}},
                           {"required", bj::array{"message"}}});
            replies[at.status].Message(at.code, "JsonReaderWords",
                                       "a body that cannot be read: the reader's words as message");
        }
        // A broken rule has a status of its own, 412, whatever the route's answer kind says about
        // other failures.
        if (!op.rules.empty()) {
            replies[412].Json(Schemas::Ref("Invalid"), "the body breaks a rule", "Invalid");
        }
    } else if (!op.form.empty()) {
        o["requestBody"] = bj::object{
            {"required", true},
            {"content",
             bj::object{{"multipart/form-data", bj::object{{"schema", FormSchema(op)}}}}}};
        // The bare 400 is noted outright, while the failures of kFormRead go through fail and land
        // where the route's answer kind puts them.
        replies[400].Bare("no file under the form's field, or a form that cannot be read",
                          "NoFile");
        for (auto name : kFormRead) {
            fail(name, "");
        }
    }

    // The guard, and who may call the route in its description.
    if (guard != nullptr && !o.contains("description")) {
        std::string who;
        switch (guard->guard) {
            case middleware::Guard::kCode:
                who = "Called by staff whose role holds the action code \"" +
                      std::string(guard->code) + "\".";
                break;
            case middleware::Guard::kUser:
                who = "Called by any signed-in staff user.";
                break;
            case middleware::Guard::kPeserta:
                who = "Called by a signed-in participant, about their own attempt and account.";
                break;
            case middleware::Guard::kBrowser:
                who = "Called by the exam browser, with the install's secret.";
                break;
            case middleware::Guard::kNone:
                who = "Called without signing in.";
                break;
        }
        o["description"] = std::string(op.summary) + " " + who +
                           (op.paged ? " One page at a time (page, perPage)." : "");
    }
    // Kept apart from the description above, because security and the guard's replies apply to the
    // socket and the stream as well.
    if (guard != nullptr) {
        switch (guard->guard) {
            case middleware::Guard::kCode:
                // The action code is written twice: in the requirement's list, where it names the
                // role needed, and under x-action-code, to which the text of the 403 points.
                o["security"] = bj::array{bj::object{{"staff", bj::array{guard->code}}}};
                o["x-action-code"] = guard->code;
                replies[403].Message("01", "ErrMenuDenied",
                                     "the role lacks the action code the route needs "
                                     "(x-action-code)");
                replies[403].Message("01", "ErrEntryNotFound", "no menus are loaded for the role");
                // A route with an action code can fail like one that is open to any staff user, so
                // the sign-in answers of the next case are added too. The test there keeps the
                // requirement just set from being replaced by one without a code.
                [[fallthrough]];
            case middleware::Guard::kUser:
                if (guard->guard == middleware::Guard::kUser) {
                    o["security"] = bj::array{bj::object{{"staff", bj::array{}}}};
                }
                replies[401].Message("01", "ErrUnauthenticated", "no bearer token");
                replies[400].Message("01", "ErrUserCredential",
                                     "a token that is unknown or has expired");
                break;
            case middleware::Guard::kPeserta:
                o["security"] = bj::array{bj::object{{"participant", bj::array{}}}};
                // A missing token and an expired one give the same failure and differ in status
                // alone, 401 against 400.
                replies[401].Message("01", "ErrLoginExpired", "no bearer token");
                replies[400].Message("01", "ErrLoginExpired",
                                     "a token that is unknown or has expired");
                break;
            case middleware::Guard::kBrowser:
                o["security"] = bj::array{bj::object{{"examBrowser", bj::array{}}}};
                replies[401].Bare("not the exam-browser secret", "NotExamBrowser");
                break;
            case middleware::Guard::kNone:
                // A list with a single empty requirement says that the route can be called without
                // signing in.
                o["security"] = bj::array{bj::object{}};
                break;
        }
    }

    // The route's own answers.
    for (const auto& own : op.own) {
        // message is read differently for each form: not at all for a bare status, as the text of
        // a check for "12", and as a failure's name otherwise. That name goes straight to Message,
        // so the status in the table holds and the failure's kind is not consulted.
        if (own.code.empty()) {
            replies[own.status].Bare("refused by the route's own check", "Refused");
        } else if (own.code == "12") {
            replies[own.status].Json(Schemas::Ref("Invalid"),
                                     "field check: " + std::string(own.message), "Invalid");
        } else {
            replies[own.status].Message(own.code, own.message, "");
        }
    }
    // This and the three tests after it explain a failure that belongs to the answer kind. The
    // routes list the same names again in Fails without a sentence; Answers keeps each failure
    // once and the sentence given here.
    if (op.answer == Answer::kLogin) {
        fail("ErrUserNotFound", "unknown user or wrong password");
    }
    if (op.answer == Answer::kPesertaLogin) {
        fail("ErrPesertaAuthPFailed", "unknown exam number or wrong password");
    }
    if (op.answer == Answer::kDelta) {
        fail("ErrUjianNotFound", "no exam is running (code \"17\")");
    }
    if (op.answer == Answer::kSoalCreate) {
        fail("ErrBanksoalNotFound", "unknown bank");
    }
    // Adds the failures listed for the route, then those that service routes have in common: the
    // time limit and the general server fault.
    if (op.service) {
        for (auto name : op.fails) {
            fail(name, "");
        }
        fail("ErrDeadline", "");
        fail("ErrServerFault", "");
        if (WorksWithFiles(op)) {
            // SystemText is a component and no registry failure, so status and code are given here
            // directly instead of through fail, which would report the name as unknown.
            replies[500].Message("01", "SystemText", "");
        }
        if (op.kind == Kind::kBare) {
            replies[500].Bare("a step of the count failed", "Bare");
        }
        replies[400].Bare("a value the database cannot store", "Unstorable");
    }
    // These two stand outside the conditions above and so apply to every operation, the socket
    // included.
    replies[400].Bare("a path or query that is not UTF-8", "NotUtf8");
    replies[429].Message("01", "ErrTooManyRequests", "the rate limit is on and was exceeded");

    // Success.
    bj::object ok;
    switch (op.kind) {
        case Kind::kEnvelope: {
            // Success stays general and allOf narrows its data to the route's own schema. A route
            // without one gets the empty text, the same value that failures carry.
            bj::value data = op.data != nullptr ? op.data(s) : bj::object{{"const", ""}};
            ok["description"] = "success";
            ok["content"] = bj::object{
                {"application/json",
                 bj::object{
                     {"schema",
                      bj::object{
                          {"allOf", bj::array{Schemas::Ref("Success"),
                                              bj::object{{"properties", bj::object{{"data", data}}},
                                                         {"required", bj::array{"data"}}}}}}}}}};
            break;
        }
        case Kind::kText:
            ok["description"] = "the text " + std::string(op.text);
            ok["content"] =
                bj::object{{"text/plain", bj::object{{"schema", bj::object{{"const", op.text}}}}}};
            break;
        case Kind::kBare:
            ok["description"] = "done, or nothing to do";
            // A bare 200 has its reason phrase as the body.
            ok["content"] =
                bj::object{{"text/plain", bj::object{{"schema", bj::object{{"const", "OK"}}}}}};
            break;
        case Kind::kStream:
            ok["description"] = "the event stream";
            // An event stream is no JSON document, so its schema is a plain string. The events are
            // described beside it under x-events, and that reference also keeps their schemas in
            // the document.
            ok["content"] = bj::object{
                {"text/event-stream", bj::object{{"schema", Type("string")},
                                                 {"x-events", Schemas::Ref("PromptStreamEvent")}}}};
            break;
        case Kind::kSocket:
            break;
    }
    bj::object responses;
    // An upgrade succeeds with 101 and has no 200, so ok is not used. The loop below still adds
    // the statuses collected in replies, such as 400 and 429.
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
    // Writes one response per collected status: the sentences joined by "; ", the JSON parts, a
    // text body where a bare status is possible, and a proposed name for sharing.
    for (auto& [status, a] : replies) {
        bj::object r;
        std::string about;
        for (const auto& line : a.about) {
            if (!line.empty()) {
                about += (about.empty() ? "" : "; ") + line;
            }
        }
        // The failures listed under 500 mostly come without a sentence of their own, so a common
        // ending explains how to read them.
        if (status == 500) {
            about += std::string(about.empty() ? "" : "; ") +
                     "a step failed: its text as message, one of those below (ErrServerFault for "
                     "a failure of the database or the system, ErrDeadline when the route's time "
                     "limit passed)";
        }
        r["description"] = about;
        bj::array parts;
        // One JSON part per envelope code, made of the envelope with that code and the schema of
        // the message. Several failures under one code are alternatives in an anyOf; a single one
        // stands by itself.
        for (const auto& [code, names] : a.messages) {
            bj::array refs;
            for (const auto& name : names) {
                // A name that is not in the registries is taken for a component, as SystemText and
                // JsonReaderWords are. For a registry name Ref does more than refer: it stores the
                // component and marks the failure as used, on which AddAll depends.
                refs.push_back(faults.Find(name) ? faults.Ref(name) : Schemas::Ref(name));
            }
            // The envelope with the code, once per code.
            bj::value envelope = s.Named(
                "Failure" + code,
                bj::object{
                    {"allOf",
                     bj::array{Schemas::Ref("Failure"),
                               bj::object{{"properties",
                                           bj::object{{"code", bj::object{{"const", code}}}}}}}}});
            bj::array all{envelope};
            all.push_back(refs.size() == 1 ? refs.front() : bj::value(bj::object{{"anyOf", refs}}));
            parts.push_back(bj::object{{"allOf", all}});
        }
        for (const auto& other : a.other) {
            parts.push_back(other);
        }
        // Both forms can stand side by side: the JSON parts, in an anyOf when there are several,
        // and text/plain for the bare status.
        bj::object content;
        if (!parts.empty()) {
            content["application/json"] =
                bj::object{{"schema", parts.size() == 1 ? parts.front()
                                                        : bj::value(bj::object{{"anyOf", parts}})}};
        }
        if (a.text) {
            content["text/plain"] = bj::object{{"schema", Type("string")}};
        }
        r["content"] = content;
        std::string label;
        for (const auto& l : a.labels) {
            label += "_" + l;
        }
        // Status and labels make the name, as in "Fail412_Invalid". A reply with more than four
        // labels gets no name and so stays in its place, however often it occurs. The key is a
        // note to ShareResponses, which erases it.
        if (a.labels.size() <= 4) {
            r["x-shared-name"] = "Fail" + std::to_string(status) + label;
        }
        responses[std::to_string(status)] = r;
    }
    o["responses"] = responses;
    return o;
}

// Pretty-printed with two blanks, keys in insertion order, so the committed
// document reads and diffs line by line.
void Pretty(std::string& out, const bj::value& v, int depth) {
    // Members are indented one step deeper than the bracket that closes them. Nothing is indented
    // before an opening bracket, as the caller has already written the key or the indent in front
    // of it.
    auto indent = [&](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
    // An empty object or list fails this test and the next one and is written on a single line by
    // the last branch, like a text or a number.
    if (v.is_object() && !v.as_object().empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& kv : v.as_object()) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            indent(depth + 1);
            // The key goes through the JSON writer as a value, so quotes and control characters in
            // it are escaped.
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

// GET and HEAD of a file in a folder the server serves: anyone may fetch any
// file under it but the hidden folders, with the validators and ranges the
// web layer answers.
bj::object FolderPath(const web::FolderInfo& f) {
    std::string hidden;
    for (const auto& h : f.hidden) {
        // Joins the names with commas, each in quotes, for the sentence about hidden folders
        // below.
        hidden += (hidden.empty() ? "\"" : ", \"") + h + "\"";
    }
    auto header = [](std::string_view name, std::string_view about) {
        return bj::object{
            {"name", name}, {"in", "header"}, {"description", about}, {"schema", Type("string")}};
    };
    // A path parameter in OpenAPI does not normally span slashes, so the description of path says
    // that this one does.
    bj::array params{
        bj::object{{"name", "path"},
                   {"in", "path"},
                   {"required", true},
                   {"description",
                    "the file's path under the storage folder, slashes included, as the "
                    "addresses in replies give it"},
                   {"schema", Type("string")}},
        header("Range",
               "one range \"bytes=first-last\", \"bytes=first-\" or \"bytes=-count\"; another "
               "unit or several ranges give the whole file"),
        header("If-None-Match", "ETags, or \"*\": 304 when one names the file's (compared weakly)"),
        header("If-Modified-Since",
               "an HTTP date: 304 when the file is not newer (read only "
               "without If-None-Match)"),
        header("If-Range",
               "the ETag or the Last-Modified date the client holds a part of: the "
               "range is answered only while the file is that one, else the whole "
               "file")};
    auto h = [](std::string_view about) {
        return bj::object{{"description", about}, {"schema", Type("string")}};
    };
    // The header sets grow by copying: validators alone for 304, with Content-Disposition for the
    // whole file, and with Content-Range on top for a part. A header added to validators therefore
    // appears in all three answers.
    bj::object validators{{"ETag", h("the file's strong tag, of its time and size")},
                          {"Last-Modified", h("the file's modification time, an HTTP date")},
                          {"Accept-Ranges", h("bytes")},
                          {"Cache-Control", h("public, with the install's max-age")}};
    bj::object whole = validators;
    whole["Content-Disposition"] = h("attachment, with the file's name");
    bj::object part = whole;
    part["Content-Range"] = h("bytes first-last/size");
    bj::object file{
        {"application/octet-stream",
         bj::object{{"schema", bj::object{{"type", "string"},
                                          {"format", "binary"},
                                          {"contentMediaType", "application/octet-stream"}}}}}};
    bj::object responses{
        {"200", bj::object{{"description", "the file; its Content-Type by its name's extension"},
                           {"headers", whole},
                           {"content", file}}},
        {"206",
         bj::object{{"description", "the range asked for"}, {"headers", part}, {"content", file}}},
        {"304", bj::object{{"description", "not modified: the client's copy is the file"},
                           {"headers", validators}}},
        {"403", bj::object{{"description", "a folder, not a file"}}},
        {"404", bj::object{{"description",
                            "no such file, a path that leads out of the folder, "
                            "or a hidden folder"}}},
        {"416", bj::object{{"description", "a range that starts past the end or cannot be read"},
                           {"headers", bj::object{{"Content-Range", h("bytes */size")}}},
                           {"content",
                            bj::object{{"text/plain", bj::object{{"schema", Type("string")}}}}}}}};
    const std::string about =
        "Any file of the storage folder, without sign-in: the addresses that workbook, archive "
        "and media routes answer point here. Nothing under the top-level folder" +
        std::string(f.hidden.size() > 1 ? "s " : " ") + hidden +
        " is served, by any spelling of its path.";
    // GET and HEAD differ in method and summary alone. Both go through this lambda, and the
    // folder's prefix enters the operationId, which keeps the names of two served folders apart.
    auto op = [&](std::string_view method, std::string_view summary) {
        return bj::object{{"tags", bj::array{"files"}},
                          {"operationId", OperationId(method, f.prefix + "/{path}")},
                          {"summary", summary},
                          {"description", about},
                          {"security", bj::array{bj::object{}}},
                          {"parameters", params},
                          {"responses", responses}};
    };
    bj::object head = op("HEAD", "The headers of a stored file, without its bytes.");
    // An answer to HEAD has no body, so content is taken out of its copy of the responses;
    // descriptions and headers stay.
    for (auto& r : head["responses"].as_object()) {
        r.value().as_object().erase("content");
    }
    // The marker stands beside the operations and is not an object, which is why ShareResponses
    // tests what it finds in a path before it asks for responses.
    return bj::object{{"x-static-folder", true},
                      {"get", op("GET", "A stored file, whole or a range of it.")},
                      {"head", head}};
}

// The frames of the supervision websocket and the events of the chat's
// stream, as schemas: each frame's event with the record of its data.
bj::object LiveChannels(Schemas& s) {
    // Stores one frame as a closed object whose event is a constant and returns the reference to
    // it, ready for the oneOf below.
    auto frame = [&](std::string_view name, const char* event, bj::value data,
                     std::string_view about) {
        return s.Named(
            std::string(name),
            bj::object{{"type", "object"},
                       {"description", about},
                       {"properties",
                        bj::object{{"event", bj::object{{"const", event}}},
                                   {"data", Described(std::move(data), "the frame's record")}}},
                       {"required", bj::array{"event", "data"}},
                       {"additionalProperties", false}});
    };
    // The records keep the components that Of gives them; WsDevice and WsFocus are further
    // components that consist of a reference to those.
    bj::value device = s.Named("WsDevice", s.Of<dto::DeviceData>(Use::kReply));
    bj::value focus = s.Named("WsFocus", s.Of<dto::FocusPesertaData>(Use::kReply));
    // Cut to whole seconds. The frame text below and x-websocket both take the number from here,
    // so they follow the configured delay instead of repeating a literal.
    const auto leave = std::chrono::duration_cast<std::chrono::seconds>(config::WsLeaveDelay());
    // Two frames share the blocked event: staff receive the focus record and the participant
    // receives the reason as text. The event does not tell them apart, but the type of data does,
    // so a frame still matches one branch of the oneOf.
    bj::array frames{
        frame("WsFrameDevice", dto::kEventDevice, device,
              "To staff: a participant connected or went away. is_active and is_focus turn false " +
                  std::to_string(leave.count()) +
                  " seconds after the participant's last socket ended (a socket opened again "
                  "within them changes nothing). A staff connection first receives one for every "
                  "participant connected at that moment."),
        frame("WsFrameFocus", dto::kEventFocus, focus,
              "To staff: a participant's page lost or regained focus. Sent only while the "
              "setting AUTO_BLOCK is \"Y\": otherwise the focus routes count nothing and tell "
              "no one."),
        frame("WsFrameBlockedStaff", dto::kEventBlocked, focus,
              "To staff: a participant was blocked for leaving the page too often "
              "(MAX_COUNTER_OUT times); is_focus is false."),
        frame("WsFrameBlocked", dto::kEventBlocked, Type("string"),
              "To the participant blocked: data is the reason, as the account's block reason "
              "holds it.")};
    // Read from default-constructed Options, so the document gives the web layer's default period.
    const auto ping =
        std::chrono::duration_cast<std::chrono::seconds>(web::Options{}.ws_ping_period);
    s.Named("WsFrame",
            bj::object{{"description",
                        "A text frame the server sends: {event, data}. Clients send nothing (text "
                        "frames they send are ignored)."},
                       {"oneOf", frames}});
    // Like frame, except that data keeps its schema as given, without a general description laid
    // over it.
    auto event = [&](std::string_view name, const char* ev, bj::value data,
                     std::string_view about) {
        return s.Named(std::string(name),
                       bj::object{{"type", "object"},
                                  {"description", about},
                                  {"properties", bj::object{{"event", bj::object{{"const", ev}}},
                                                            {"data", std::move(data)}}},
                                  {"required", bj::array{"event", "data"}},
                                  {"additionalProperties", false}});
    };
    bj::array events{
        event("PromptStreamStart", "START", bj::object{{"const", "start sending the message"}},
              "First, always."),
        event("PromptStreamMessage", "MSG",
              bj::object{{"type", "string"},
                         {"contentEncoding", "base64url"},
                         {"description",
                          "a piece of the reply: its UTF-8 text in base64url (\"-\" and \"_\" for "
                          "\"+\" and \"/\", \"=\" padding kept)"}},
              "One per piece of the reply, while AI is on and the session's last message waits "
              "for its reply."),
        event("PromptStreamEnd", "END", bj::object{{"const", ""}},
              "Last; the stream then ends. A session that cannot be read ends the stream after "
              "START without it.")};
    s.Named("PromptStreamEvent",
            bj::object{{"description",
                        "An event of the stream, sent as \"event: <event>\\ndata: <data>\\n\\n\"."},
                       {"oneOf", events}});
    // Becomes x-websocket of the socket route. The silence limit is three ping periods: with a
    // ping every 20 seconds a silent peer would be cut after 60. The factor is a literal here and
    // has to follow the behaviour of the web layer.
    return bj::object{{"frames", Schemas::Ref("WsFrame")},
                      {"ping-seconds", ping.count()},
                      {"silence-seconds", 3 * ping.count()},
                      {"leave-delay-seconds", leave.count()},
                      {"queue-frames", web::kWsQueueFrames}};
}

// Responses that several operations give alike, moved into components by
// the name their parts give them; the others stay where they are.
// Every "#/components/schemas/<name>" that v refers to, into out.
void SchemaRefs(const bj::value& v, std::set<std::string>& out) {
    // The walk covers the whole value, extensions such as x-websocket and x-events included, since
    // a reference there counts as use as well. A $ref to another sort of component, such as a
    // shared response, does not start with kAt and is passed over.
    static constexpr std::string_view kAt = "#/components/schemas/";
    if (v.is_object()) {
        for (const auto& kv : v.as_object()) {
            if (kv.key() == "$ref" && kv.value().is_string()) {
                std::string_view r = kv.value().as_string();
                if (r.starts_with(kAt)) {
                    out.emplace(r.substr(kAt.size()));
                }
            } else {
                SchemaRefs(kv.value(), out);
            }
        }
    } else if (v.is_array()) {
        for (const auto& e : v.as_array()) {
            SchemaRefs(e, out);
        }
    }
}

// The schemas no route reaches are dropped, but for the failure texts that
// never reach a reply: those stay, listed together from the one place that
// names them, so that a reader of the document finds every text of the
// registries and a linter sees nothing left unused.
void DropUnreachable(bj::object& schemas,
                     const bj::object& paths,
                     const bj::object& responses,
                     bj::object& not_in_replies) {
    std::set<std::string> reached;
    SchemaRefs(paths, reached);
    SchemaRefs(responses, reached);
    std::vector<std::string> todo(reached.begin(), reached.end());
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        // A reference whose component does not exist leads nowhere and is passed over without a
        // report.
        if (const auto* c = schemas.if_contains(name)) {
            std::set<std::string> more;
            SchemaRefs(*c, more);
            for (const auto& m : more) {
                if (reached.insert(m).second) {
                    todo.push_back(m);
                }
            }
        }
    }
    bj::array texts;
    // The names are gathered first and erased after the loop, since erasing from the object while
    // iterating over it would upset the iteration.
    std::vector<std::string> gone;
    for (const auto& c : schemas) {
        const std::string name(c.key());
        if (reached.contains(name)) {
            continue;
        }
        // Unreached schemas part here: failure texts that AddAll has marked are kept and referred
        // to from not_in_replies, the others are noted for removal.
        if (c.value().as_object().contains("x-not-in-replies")) {
            texts.push_back(Schemas::Ref(name));
        } else {
            gone.push_back(name);
        }
    }
    for (const auto& name : gone) {
        schemas.erase(name);
    }
    not_in_replies = bj::object{
        {"description",
         "failure texts of the server that no reply carries (each says why): start-up, the "
         "log, the bare 400 of a body that cannot be read"},
        {"anyOf", std::move(texts)}};
}

// Works in two passes, as the number of equal replies is known only after the first. Replies are
// compared by their written text, the proposed name included. When two or more routes build the
// same 429, one component "Fail429_ErrTooManyRequests" holds it and each route keeps a $ref.
bj::object ShareResponses(bj::object& paths) {
    std::map<std::string, int> count;
    // Visits the responses of the operations in paths and hands f a mutable reference, through
    // which the second pass swaps a reply for its $ref.
    auto each = [&](auto&& f) {
        for (auto& item : paths) {
            for (auto& op : item.value().as_object()) {
                if (!op.value().is_object()) {
                    continue;  // an extension of the path
                }
                for (auto& r : op.value().as_object()["responses"].as_object()) {
                    f(r.value().as_object());
                }
            }
        }
    };
    each([&](bj::object& r) {
        if (r.contains("x-shared-name")) {
            ++count[util::json::Write(r)];
        }
    });
    bj::object shared;
    each([&](bj::object& r) {
        if (!r.contains("x-shared-name")) {
            return;
        }
        // The key has to be taken before the name is erased, because the first pass counted texts
        // that still contained it.
        const std::string key = util::json::Write(r);
        std::string name(r["x-shared-name"].as_string());
        // Erased whether or not the reply is shared, so this helper key does not reach the
        // document.
        r.erase("x-shared-name");
        if (count[key] < 2) {
            return;
        }
        // Two different replies under one name keep their own places.
        if (shared.contains(name) && shared[name] != bj::value(r)) {
            return;
        }
        shared[name] = r;
        r = bj::object{{"$ref", "#/components/responses/" + name}};
    });
    return shared;
}

}  // namespace

namespace {

// The recorded replies as examples of the success answers they are of; an
// example of a route the table does not describe, or of an answer the route
// does not give, is a problem.
void AddExamples(bj::object& paths,
                 const std::map<std::string, const Op*>& described,
                 std::vector<std::string>& problems) {
    const auto all = util::json::Parse(ApiExamples());
    // Examples that cannot be read leave the document without any; that is reported as one problem
    // and the rest of the run goes on.
    if (!all || !all->is_object()) {
        problems.push_back("the examples are not a JSON object");
        return;
    }
    for (const auto& [key, statuses] : all->as_object()) {
        const std::string name(key);
        // A key reads like "GET /api/v1/groups": method, blank, path with its parameters in
        // braces. A key without a blank gets an empty path, matches no route and is reported
        // below.
        const auto space = name.find(' ');
        const std::string path = space == std::string::npos ? "" : name.substr(space + 1);
        bool known = false;
        for (const auto& [route, op] : described) {
            known = known || (op->method == name.substr(0, space) && OpenApiPath(op->path) == path);
        }
        if (!known) {
            problems.push_back("an example of no route: " + name);
            continue;
        }
        // A route can be in the table and yet absent from paths when it was not registered.
        // OpenApiDocument has reported that before this call, so the example is passed over
        // without a second problem.
        auto* item = paths.if_contains(path);
        auto* op =
            item == nullptr ? nullptr : item->as_object().if_contains(Lower(name.substr(0, space)));
        if (op == nullptr) {
            continue;  // described but not registered, said above
        }
        for (const auto& [status, value] : statuses.as_object()) {
            auto* answer = op->as_object().at("responses").as_object().if_contains(status);
            bj::value* json = nullptr;
            // An answer without content, or with text alone, has no place for a JSON example. That
            // is reported and the remaining statuses are still handled.
            if (answer != nullptr && answer->as_object().contains("content")) {
                json =
                    answer->as_object().at("content").as_object().if_contains("application/json");
            }
            if (json == nullptr) {
                problems.push_back("an example of no JSON answer: " + name + " " +
                                   std::string(status));
                continue;
            }
            // Set beside the schema of the JSON content. There is one example per status, so an
            // example stored there earlier would be replaced.
            json->as_object()["example"] = value;
        }
    }
}

}  // namespace

// Produces the whole document and appends to problems what does not fit together; the list is
// neither cleared nor does it stop the run, though a clash of record names throws. The order is
// binding: operations fill the components and mark failures, AddAll describes the remaining ones,
// examples go in while replies are still in place, ShareResponses moves equal replies out, and
// DropUnreachable works on the final references.
std::string OpenApiDocument(const std::vector<web::RouteInfo>& registered,
                            const std::vector<web::FolderInfo>& folders,
                            std::vector<std::string>& problems) {
    // faults keeps a reference to s, so s is declared first and is destroyed last.
    Schemas s;
    FaultBook faults(s);
    Envelopes(s, domain::ErrValidation().message);
    // Built once and copied into the socket's entry. The call also stores the schemas of the
    // frames and of the chat's events in s.
    const bj::object live = LiveChannels(s);

    auto table = Table();
    // The pointers lead into table, so the vector must not grow or be moved from here on.
    std::map<std::string, const Op*> by_route;
    for (const auto& op : table) {
        // emplace keeps the first of two entries for the same route; the second is reported and
        // otherwise ignored.
        if (!by_route.emplace(std::string(op.method) + " " + std::string(op.path), &op).second) {
            problems.push_back("described twice: " + std::string(op.method) + " " +
                               std::string(op.path));
        }
    }
    std::set<std::string> seen;
    bj::object paths;
    for (const auto& r : registered) {
        // Brings the registered path into the table's form: GET with "/api/v1/soals/:id/next"
        // gives the key "GET /api/v1/soals/{id}/next".
        std::string key = r.method + " " + OpenApiPath(r.path);
        auto it = by_route.find(key);
        if (it == by_route.end()) {
            problems.push_back("registered but not described: " + r.method + " " + r.path);
            continue;
        }
        seen.insert(key);
        // The guard is looked up by the path as registered, with its colons; the form in braces is
        // for the document alone.
        const auto* guard = middleware::FindRouteGuard(r.method, r.path);
        // The methods of one path share an item: the first one met creates it and later ones are
        // added beside it.
        auto& item = paths[OpenApiPath(r.path)];
        if (item.is_null()) {
            item = bj::object{};
        }
        item.as_object()[Lower(r.method)] = Operation(s, faults, live, *it->second, guard);
    }
    // An entry without a registered route stays out of paths and is reported, so the document does
    // not promise a route that the server lacks.
    for (const auto& [key, op] : by_route) {
        if (seen.count(key) == 0) {
            problems.push_back("described but not registered: " + key);
        }
    }

    // Folders have no table entry and no guard; FolderPath writes both of their methods, and they
    // follow the routes in the document.
    for (const auto& f : folders) {
        paths[f.prefix + "/{path}"] = FolderPath(f);
    }
    for (const auto& name : faults.Unknown()) {
        problems.push_back("no such failure in the registries: " + name);
    }
    // AddAll is what fills the list that Unused returns, so the loop below has to come after it.
    faults.AddAll();
    for (const auto& name : faults.Unused()) {
        problems.push_back("a failure of the registries that no route lists: " + name);
    }
    // Examples go in before the sharing. Once ShareResponses has put a $ref in place of a reply,
    // the reply has no content there and its example would be reported as misplaced. A reply that
    // has gained an example also differs from its likes and is then not merged with them.
    AddExamples(paths, by_route, problems);
    bj::object responses = ShareResponses(paths);

    bj::object doc;
    doc["openapi"] = "3.1.0";
    doc["info"] = bj::object{{"title", "Orvandel CBT server API"},
                             {"version", "4.6.3"},
                             {"description", kIntro},
                             {"contact", bj::object{{"name", "Tim pengembang Orvandel CBT"}}}};
    doc["servers"] = bj::array{bj::object{{"url", "http://127.0.0.1:8080"}}};
    bj::array tags;
    std::set<std::string_view> used;
    for (const auto& op : table) {
        used.insert(op.tag);
    }
    for (const auto& t : kTags) {
        // erase does two jobs: its result tells whether a route uses the tag, and what is left in
        // used afterwards are the tags that have no words. "files" is let through by name, since
        // no table entry uses it.
        if (used.erase(t.name) > 0 || t.name == "files") {
            tags.push_back(bj::object{{"name", t.name}, {"description", t.about}});
        }
    }
    for (auto name : used) {
        problems.push_back("a tag without its words: " + std::string(name));
    }
    // The set removes the repeats of members that were walked more than once and puts the report
    // in alphabetical order.
    for (const auto& name : std::set<std::string>(s.Unworded().begin(), s.Unworded().end())) {
        problems.push_back("a member without words: " + name);
    }
    doc["tags"] = tags;
    doc["paths"] = paths;
    bj::object not_in_replies;
    // Has to come before s.Components() is copied into doc below, as it erases from that store.
    // paths holds references to shared responses by now, and SchemaRefs does not follow those, so
    // responses is passed as a second starting point.
    DropUnreachable(s.Components(), paths, responses, not_in_replies);
    doc["x-not-in-replies"] = std::move(not_in_replies);
    // The names under securitySchemes (staff, participant, examBrowser) have to equal those that
    // Operation writes into security; a scheme renamed in one place must be renamed in the other.
    doc["components"] = bj::object{
        {"schemas", s.Components()},
        {"responses", responses},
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
    // Pretty leaves no newline after the last bracket, so the text gets its closing one here.
    out += "\n";
    return out;
}

}  // namespace api
