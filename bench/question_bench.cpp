// Builds one 26-option single-choice question holding 20 KiB of HTML (tables,
// images under the asset base URL, references) again and again, and prints
// the time per question and per normal-form pass. Bounded in count and time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/collection/alpha.hpp"
#include "internal/helper/storage_helper.hpp"
#include "internal/util/format_hot.hpp"

namespace {

// Used for the image links in Html, for the storage settings and for the call to Alpha, so the
// generated links sit under the same base the build is given.
constexpr const char* kBase = "https://cbt.sch.id";

// Returns exactly bytes characters: as many whole chunks as fit, then a run of x. With a one-digit
// seed a chunk is 189 bytes, so an option of 393 bytes gets two chunks (378) and 15 x. The seed
// goes into the text and the image name, which makes each option different.
std::string Html(std::size_t bytes, int seed) {
    const std::string chunk = "<p>Soal " + std::to_string(seed) +
                              ": hitung a &lt; b &amp;&amp; c&nbsp;&gt; d, lihat <img src=\"" +
                              kBase + "/wormhole/bank/img" + std::to_string(seed) +
                              ".png\" ALT=gambar></p>"
                              "<TABLE><tr><TD class=x>1</TD><td>2 &#8364;</td></tr></TABLE>\r\n";
    std::string out;
    // Stopping before a chunk would overrun keeps the subtraction below from wrapping around; a
    // size smaller than one chunk gives only x.
    while (out.size() + chunk.size() <= bytes) {
        out += chunk;
    }
    out.append(bytes - out.size(), 'x');
    return out;
}

// Sorts its own copy, so the caller's samples keep their order. v must not be empty; with an even
// count the upper middle is taken, index 2 of 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    config::Config cfg;
    cfg.Server.ServerAssetURL = kBase;
    auto storage = helper::NewStorage(cfg);

    dto::CreateSoalReq req;
    req.tipe_soal = 1;
    req.banksoal_id = "bank";
    constexpr std::size_t kTotal = 20 * 1024;
    // options is empty until emplace gives it a list, which the push_back calls below need.
    req.tipe_soal_1.options.emplace();
    for (int i = 0; i < 26; ++i) {
        // Only the fourth option, i == 3, has its flag set.
        req.tipe_soal_1.options->push_back({"", i == 3, Html(kTotal / 2 / 26, i + 1)});
    }
    // The question takes what integer division leaves over: 10240 / 26 is 393, the options hold 26
    // * 393 = 10218 bytes, and the question gets 10262, for 20480 in all.
    req.tipe_soal_1.question = Html(kTotal - kTotal / 2 / 26 * 26, 0);
    std::size_t html = req.tipe_soal_1.question.size();
    for (const auto& o : *req.tipe_soal_1.options) {
        html += o.literal.size();
    }

    using Clock = std::chrono::steady_clock;
    // The limit is tested between runs, so a run already begun is finished and counted.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<double> build_us, format_us;
    std::size_t rows = 0;
    for (int i = 0; i < 3000 && Clock::now() < deadline; ++i) {
        auto t0 = Clock::now();
        auto out = collection::Alpha(req, *storage, kBase);
        // The clock is read while out is still alive, so freeing the built question is not part of
        // the time.
        auto t1 = Clock::now();
        if (!out.has_value()) {
            std::fprintf(stderr, "build failed: %s\n", out.error().message.c_str());
            return 1;
        }
        rows = out->jawabans.size();
        auto t2 = Clock::now();
        auto normal = util::FormatHot(req.tipe_soal_1.question);
        auto t3 = Clock::now();
        if (normal.empty()) {
            return 1;
        }
        // Samples are stored after both timings, so growth of the vectors is not measured.
        build_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        format_us.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    std::printf("%-44s %10s %10s %8s\n", "what", "p50 us", "p99 us", "runs");
    auto p99 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // For 3000 samples this is index 2970; for a single sample it is index 0.
        return v[v.size() * 99 / 100];
    };
    std::printf("%-44s %10.1f %10.1f %8zu\n",
                ("build, 26 options, " + std::to_string(html) + " B of HTML").c_str(),
                Median(build_us), p99(build_us), build_us.size());
    std::printf(
        "%-44s %10.1f %10.1f %8zu\n",
        ("normal form of the question, " + std::to_string(req.tipe_soal_1.question.size()) + " B")
            .c_str(),
        Median(format_us), p99(format_us), format_us.size());
    std::printf("rows per question: %zu\n", rows);
    return 0;
}
