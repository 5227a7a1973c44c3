/*
 * Builds picture questions from the names of the images in an archive. GetSoul passes over the
 * entries once, splits each accepted name at its underscores, stores the image and fills a
 * dto::Soul from the parts. The questions are gathered in a map by their first part and moved to
 * the result at the end, so their order is that of the map, not of the archive.
 */
#include "internal/helper/zip_processing.hpp"

#include <charconv>
#include <chrono>
#include <map>

#include "internal/base/fiber.hpp"
#include "internal/helper/import_archive.hpp"
#include "internal/util/hai/hai.hpp"
#include "internal/util/strings.hpp"

namespace helper {

namespace {

constexpr std::string_view kZipPictures[] = {".svg", ".png", ".jpg", ".jpeg"};

// Empty parts are kept, so the number of parts is one more than the number of underscores: "1__4"
// gives "1", "" and "4".
std::vector<std::string> SplitUnderscore(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    for (std::size_t at; (at = s.find('_', i)) != std::string_view::npos; i = at + 1) {
        out.emplace_back(s.substr(i, at - i));
    }
    out.emplace_back(s.substr(i));
    return out;
}

// A count that is no decimal integer reads as 0.
int Count(const std::string& s) {
    int n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars stops at the first character that does not fit, so the end has to be compared as
    // well: "4a" would otherwise read as 4. A number too large for int also gives 0.
    if (ec != std::errc() || p != s.data() + s.size()) {
        return 0;
    }
    return n;
}

const char* ZipCopyCode(CopyStep step) {
    switch (step) {
        case CopyStep::kFolder:
            return "[ID:1725973106]";
        case CopyStep::kCreate:
            return "[ID:1725973111]";
        case CopyStep::kOpen:
            return "[ID:1725973115]";
        case CopyStep::kCopy:
            break;
    }
    return "[ID:1725973119]";
}

class zipProcessingHelper final : public domain::ZIPProcessingHelper {
public:
    // Reading the archive, parsing its documents and writing their media: on the
    // worker pool from a fiber.
    domain::Result<domain::SoulRead> GetSoul(const std::string& file_name,
                                             const std::string& base_dir,
                                             const std::string& dir_target) const override {
        return base::Blocking([&]() -> domain::Result<domain::SoulRead> {
            auto archive = ImportArchive::Open(file_name);
            if (!archive) {
                return archive.error();
            }
            // Lines of this reader are not tied to the request.
            const base::Ctx ctx = base::Ctx::Background().WithTimeout(std::chrono::seconds(60));
            // Keys are compared as text, so "10" comes before "2". When two entries share a key,
            // the later one replaces the question of the earlier.
            std::map<std::string, dto::Soul> by_key;
            domain::SoulRead out;
            for (std::uint64_t i = 0; i < archive->Count(); ++i) {
                const std::string name = archive->Name(i);
                hai::Info(ctx, "[ID:1725973067] scanned file name: " + name);
                const std::string_view ext = Extension(name);
                bool accepted = false;
                for (auto a : kZipPictures) {
                    accepted = accepted || ext == a;
                }
                // rfind with position 0 tests for a prefix. Archives made on macOS carry a
                // __MACOSX folder of metadata whose entries can end in picture extensions too.
                if (!accepted || name.rfind("__MACOSX", 0) == 0) {
                    continue;
                }
                // For "set/12_B_4.png" the stem is "12_B_4" and the parts are "12", "B" and "4":
                // the key, the answer and the option count.
                std::string_view stem = BaseName(name);
                stem.remove_suffix(ext.size());
                auto parts = SplitUnderscore(stem);
                // A picture named otherwise is passed over without an error and is not stored.
                if (parts.size() != 3) {
                    continue;
                }
                std::string rel;
                CopyError err{CopyStep::kCopy, domain::Internal("")};
                if (!archive->Store(i, base_dir, dir_target, ext, rel, err)) {
                    hai::Error(ctx, ZipCopyCode(err.step), err.error.What());
                    return err.error;
                }
                out.stored.push_back(rel);
                const int count = Count(parts[2]);
                // One letter per option, so 26 is the most; a single larger count fails the whole
                // read.
                if (count > 26) {
                    return domain::ErrMaxImageOptions();
                }
                dto::Soul s;
                s.ts = "PGC";
                // An ordinary string literal, not a fmt format, so the two braces are written as
                // they are.
                s.qs = "{{.BaseURL}}/wormhole/" + rel;
                s.kj = parts[1];
                for (int n = 0; n < count; ++n) {
                    std::string letter = util::ToChar(n);
                    // The picture shows the options, so key and text are the same letter. A count
                    // of 0 or below adds no options.
                    s.ops.push_back({letter, letter});
                }
                by_key[parts[0]] = std::move(s);
            }
            for (auto& [key, s] : by_key) {
                out.souls.push_back(std::move(s));
            }
            return out;
        });
    }
};

}  // namespace

std::unique_ptr<domain::ZIPProcessingHelper> NewZipProcessing() {
    return std::make_unique<zipProcessingHelper>();
}

}  // namespace helper
