// The Word reader over documents the tests write from XML strings.

#include "internal/helper/word_processing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "domain/error.hpp"
#include "tests/support/zip_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Docx;
using testsupport::TemplateTable;

// The text goes in raw, so the caller escapes it: "1 &lt; 2" must arrive as written there, and a
// test can plant an entity reference such as "&lol9;". The xml:space attribute asks for the
// leading space of " 1 &lt; 2" to be kept.
std::string WRun(const std::string& text, const std::string& props = "") {
    return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// Takes ready-made runs, not plain text. Para("") gives a paragraph without runs, which the first
// test uses to end one list before the next begins.
std::string Para(const std::string& runs, const std::string& ppr = "") {
    return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
// The list is chosen by num_id, always at level 0. The tests expect "7" to come out numbered and
// "3" to come out bulleted.
std::string ListPara(const std::string& runs, const std::string& num_id) {
    return Para(runs,
                "<w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/>"
                "<w:numId w:val=\"" +
                    num_id + "\"/></w:numPr>");
}
// The sizes are in EMU, 12700 to the point. Two different a:ext elements can occur: the one in
// extLst carries the SVG's relationship id and comes first, the one in xfrm carries the size. With
// an empty svg_embed only the second is written.
std::string Picture(const std::string& embed, const std::string& svg_embed, long cx, long cy) {
    std::string ext = svg_embed.empty()
                          ? ""
                          : "<a:extLst><a:ext uri=\"{96DAC541}\"><asvg:svgBlip r:embed=\"" +
                                svg_embed + "\"/></a:ext></a:extLst>";
    return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
           "<a:blip r:embed=\"" +
           embed + "\">" + ext + "</a:blip></pic:blipFill><pic:spPr><a:xfrm><a:ext cx=\"" +
           std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
           "\"/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
           "</w:drawing></w:r>";
}

// Gives each test a scratch folder where the uploaded document lies beside the storage folder, not
// inside it, so that what the reader stores stays apart from its input.
class WordReaderTest : public ::testing::Test {
protected:
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("word-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "storage");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every call in a test uses the same upload path and storage folder. The last argument is the
    // folder name that the stored paths are expected to start with.
    domain::Result<domain::SoulRead> Read(const testsupport::ZipEntries& entries) {
        const std::string path = (dir_ / "upload.docx").string();
        testsupport::WriteZip(path, entries);
        return helper::NewWordProcessing()->GetSoul(path, (dir_ / "storage").string(),
                                                    "directory-media-X");
    }

    // Takes a path relative to the storage folder, as listed in the result's stored field. A file
    // that cannot be opened reads as "", which matches none of the contents looked for.
    std::string Stored(const std::string& rel) {
        std::ifstream in(dir_ / "storage" / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

// The order matters to the tests: they replace rows 0 to 2 by position and drop the question by
// removing the last row. The question is passed as XML, the other values as plain text.
std::vector<std::pair<std::string, std::string>> Header(const std::string& ts,
                                                        const std::string& question) {
    return {{"TS", ts}, {"KD", "K1"}, {"KJ", "B"}, {"ABS", "N"}, {"Soal", question}};
}

// One template table between two ordinary paragraphs must give exactly one record: the paragraphs
// around it add nothing, and the table nested in the question is rendered in place instead of
// being read as a second question.
TEST_F(WordReaderTest, TemplateTableToRecordWithFormattingListsPicturesAndNestedTable) {
    const std::string nested = "<w:tbl><w:tr>" + testsupport::Cell("a1") + testsupport::Cell("a2") +
                               testsupport::Cell("a3") + "</w:tr><w:tr>" + testsupport::Cell("b1") +
                               testsupport::Cell("b2") + testsupport::Cell("b3") +
                               "</w:tr></w:tbl>";
    // Covers two properties on one run, a numbered list ended by an empty paragraph, a bulleted
    // list ended by a picture, and the nested table. The picture is 144 * 12700 = 1828800 EMU
    // wide, so its width must come out as 144.
    const std::string question =
        Para(WRun("H") + WRun("2", "<w:b/><w:vertAlign w:val=\"superscript\"/>") +
             WRun(" 1 &lt; 2", "<w:i/>")) +
        ListPara(WRun("satu"), "7") + ListPara(WRun("dua"), "7") + Para("") +
        ListPara(WRun("titik"), "3") + Para(Picture("rId5", "rId6", 144 * 12700, 72 * 12700)) +
        nested;
    auto rows = Header("PG", question);
    // Ten EMU is far less than one point, and the expected HTML for this option has no width or
    // height at all.
    rows.push_back({"A", Para(Picture("rId5", "", 10, 10))});
    // The same list id as in the question, yet the expected number is 1 again: counting does not
    // carry over from one cell to another.
    rows.push_back({"B", ListPara(WRun("terbuka"), "7")});
    rows.push_back({"C", Para(Picture("rId9", "", 10, 10))});
    const std::string body = Para(WRun("Judul")) + TemplateTable(rows) + Para(WRun("akhir"));
    // Only the first two images have a relationship. The thumbnail has none and lies outside
    // word/media, but it is the third file expected in storage.
    auto got = Read(Docx(body, {{"rId5", "media/image1.png"}, {"rId6", "media/image2.svg"}},
                         {{"word/media/image1.png", "PNGDATA"},
                          {"word/media/image2.svg", "<svg/>"},
                          {"word/media/image3.PNG", "CAPS"},
                          {"docProps/thumbnail.jpeg", "THUMB"}}));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->souls.size(), 1u);
    const auto& s = got->souls[0];
    EXPECT_EQ(s.ts, "PG");
    EXPECT_EQ(s.kd, "K1");
    EXPECT_EQ(s.kj, "B");
    EXPECT_EQ(s.abs, "N");

    // Three images kept (the capitalised one is not), under fresh names.
    ASSERT_EQ(got->stored.size(), 3u);
    std::string png, svg;
    for (const auto& rel : got->stored) {
        ASSERT_EQ(rel.rfind("directory-media-X/", 0), 0u) << rel;
        // The name itself is 26 characters and extension() includes the dot, so a .png path has 18
        // + 26 + 4 = 48.
        EXPECT_EQ(rel.size(), std::string("directory-media-X/").size() + 26 +
                                  fs::path(rel).extension().string().size());
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / "storage" / rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        // The fresh names say nothing about their source, so the files are told apart by content.
        // The thumbnail matches neither branch.
        if (Stored(rel) == "PNGDATA") {
            png = rel;
        } else if (Stored(rel) == "<svg/>") {
            svg = rel;
        }
    }
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(svg.empty());

    // Where a picture has both a PNG and an SVG, the SVG is the one linked. The BaseURL
    // placeholder stays unfilled in the stored HTML, and "&lt;" is still escaped.
    const std::string want_q =
        "<p>H<b><sup>2</sup></b><i> 1 &lt; 2</i>&nbsp;</p>"
        "<ul class='space-y-1'>"
        "<li class='flex items-center'><div class='w-4'>1. </div><div><p>satu&nbsp;</p></div></li>"
        "<li class='flex items-center'><div class='w-4'>2. </div><div><p>dua&nbsp;</p></div></li>"
        "</ul><p>&nbsp;</p>"
        "<ul class='space-y-1'><li class='flex items-center'><div class='w-4'>&#x2022;</div>"
        "<div><p>titik&nbsp;</p></div></li></ul>"
        "<p><img src='{{.BaseURL}}/wormhole/" +
        svg +
        "' alt='gambar' width='144' height='72'/>&nbsp;</p>"
        "<table><tr><td style='border: 0.5px solid'><p>a1&nbsp;</p></td>"
        "<td style='border: 0.5px solid'><p>a2&nbsp;</p></td>"
        "<td style='border: 0.5px solid'><p>a3&nbsp;</p></td></tr>"
        "<tr><td style='border: 0.5px solid'><p>b1&nbsp;</p></td>"
        "<td style='border: 0.5px solid'><p>b2&nbsp;</p></td>"
        "<td style='border: 0.5px solid'><p>b3&nbsp;</p></td></tr></table>";
    EXPECT_EQ(s.qs, want_q);

    ASSERT_EQ(s.ops.size(), 3u);
    EXPECT_EQ(s.ops[0], (std::vector<std::string>{"A", "<p><img src='{{.BaseURL}}/wormhole/" + png +
                                                           "' alt='gambar'/>"
                                                           "&nbsp;</p>"}));
    // A list left open at the end of its cell is closed there.
    EXPECT_EQ(s.ops[1][1],
              "<ul class='space-y-1'><li class='flex items-center'><div class='w-4'>1. </div>"
              "<div><p>terbuka&nbsp;</p></div></li></ul>");
    // A picture whose relationship names no stored image renders nothing.
    EXPECT_EQ(s.ops[2][1], "<p>&nbsp;</p>");
}

// Each case must be refused as a whole. An empty want means that only the refusal counts and the
// wording of the error is left open.
TEST_F(WordReaderTest, RefusedDocuments) {
    // Without its "Soal" row the table has four rows. It is placed after a good table to show that
    // one bad table refuses the entire document.
    auto rows4 = Header("PG", Para(WRun("q")));
    rows4.pop_back();
    const std::string good = TemplateTable(Header("PG", Para(WRun("q"))));
    // substr(7) cuts the opening "<w:tbl>", seven characters, so that the one-cell row becomes the
    // first row of an otherwise good table. This needs TemplateTable to begin with exactly that
    // tag.
    const std::string one_cell = "<w:tbl><w:tr>" + testsupport::Cell("TS") + "</w:tr>" +
                                 TemplateTable(Header("PG", Para(WRun("q")))).substr(7);
    struct Case {
        std::string name;
        testsupport::ZipEntries docx;
        std::string want;
    };
    const std::string bad_template = domain::ErrInvalidTemplateDocx().message;
    std::vector<Case> cases = {
        {"four rows beside a good table", Docx(good + TemplateTable(rows4)), bad_template},
        {"row of one cell", Docx(one_cell), bad_template},
        {"content control in a cell",
         Docx(TemplateTable(
             {{"TS", "<w:sdt><w:sdtContent>" + Para(WRun("x")) + "</w:sdtContent></w:sdt>"},
              {"KD", ""},
              {"KJ", ""},
              {"ABS", ""},
              {"Soal", "q"}})),
         "unknown element: <w:sdt>"},
        {"no document part", {{"word/_rels/document.xml.rels", testsupport::RelsXml({})}}, ""},
        {"malformed XML",
         {{"word/document.xml", "<w:document><w:body>"},
          {"word/_rels/document.xml.rels", testsupport::RelsXml({})}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = Read(c.docx);
        ASSERT_FALSE(got.has_value());
        if (!c.want.empty()) {
            EXPECT_EQ(got.error().message, c.want);
        }
    }
}

// A document type with nested entities and an external one must neither blow up the text nor bring
// a local file into the question.
TEST_F(WordReaderTest, EntitiesAreNeitherExpandedNorFetched) {
    const std::string secret = (dir_ / "secret.txt").string();
    { std::ofstream(secret) << "TOP-SECRET"; }
    std::string bomb = "<!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    std::string prev = "lol";
    // Each level refers to the one before it ten times, so lol9 would expand to 10^9 copies of
    // "lol", about 3 GB of text.
    for (int i = 1; i <= 9; ++i) {
        std::string name = "lol" + std::to_string(i);
        bomb += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) {
            bomb += "&" + prev + ";";
        }
        bomb += "\">";
        prev = name;
    }
    // The path is absolute, so the address comes out with three slashes and names the file written
    // above.
    bomb += "<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>";
    std::string doc =
        testsupport::DocumentXml(TemplateTable(Header("PG", Para(WRun("&lol9;") + WRun("&xxe;")))));
    // A DOCTYPE has to stand before the root element but after an XML declaration, hence the
    // insertion right at the root's opening tag.
    doc.insert(doc.find("<w:document"), bomb);
    auto got = Read(
        {{"word/document.xml", doc}, {"word/_rels/document.xml.rels", testsupport::RelsXml({})}});
    // Refusing the document is as good as reading it without the entities, so the checks apply
    // only when a result comes back.
    if (got.has_value()) {
        ASSERT_EQ(got->souls.size(), 1u);
        EXPECT_EQ(got->souls[0].qs.find("TOP-SECRET"), std::string::npos);
        EXPECT_LT(got->souls[0].qs.size(), 200u) << got->souls[0].qs.substr(0, 200);
        EXPECT_EQ(got->souls[0].qs.find("lollol"), std::string::npos);
    }
}

// "kd" in lower case and "KJ " with a trailing space are not the labels KD and KJ: their fields
// stay empty, and the rows do not turn into options either.
TEST_F(WordReaderTest, HeaderLabelsAreExactAndTheLastParagraphCounts) {
    auto rows = Header("PG", Para(WRun("q")));
    // The first paragraph's "ESY" is dropped. In the last one the runs "P" and "G" join to "PG",
    // without the bold markup.
    rows[0] = {"TS", Para(WRun("ESY")) + Para(WRun("P") + WRun("G", "<w:b/>"))};
    rows[1] = {"kd", "K1"};
    rows[2] = {"KJ ", "A"};
    auto got = Read(Docx(TemplateTable(rows)));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->souls.size(), 1u);
    EXPECT_EQ(got->souls[0].ts, "PG");
    EXPECT_EQ(got->souls[0].kd, "");
    EXPECT_EQ(got->souls[0].kj, "");
    EXPECT_TRUE(got->souls[0].ops.empty());
}

// A document saved by LibreOffice Writer from the template's HTML source
// (tests/fixtures/word): its tables carry the properties, borders and style
// runs a real word processor writes.
TEST_F(WordReaderTest, DocumentSavedByAWordProcessorGivesTheTemplateQuestions) {
    // The fixture is read where it lies in the source tree, while the storage folder is still the
    // scratch one.
    const std::string path = std::string(SOURCE_DIR) + "/tests/fixtures/word/template.docx";
    auto got = helper::NewWordProcessing()->GetSoul(path, (dir_ / "storage").string(),
                                                    "directory-media-X");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_TRUE(got->stored.empty());
    struct Want {
        std::string ts, kd, kj, abs, qs;
        std::vector<std::vector<std::string>> ops;
    };
    // The answer key is kept as text: "A, C" is not split, and an essay's key is a whole sentence.
    // The essay has no option rows, so its list is empty.
    const std::vector<Want> want = {
        {"PG",
         "K1",
         "B",
         "",
         "<p>Hasil dari 23 adalah <b>berapa</b>?&nbsp;</p>",
         {{"A", "<p>6&nbsp;</p>"},
          {"B", "<p>8&nbsp;</p>"},
          {"C", "<p>9&nbsp;</p>"},
          {"D", "<p>12&nbsp;</p>"}}},
        {"PGX",
         "K2",
         "A, C",
         "N",
         "<p>Pilih semua bilangan prima.&nbsp;</p>",
         {{"A", "<p>2&nbsp;</p>"}, {"B", "<p>4&nbsp;</p>"}, {"C", "<p>5&nbsp;</p>"}}},
        {"ESY",
         "",
         "Air menguap karena panas matahari.",
         "",
         "<p>Jelaskan terjadinya hujan &amp; awan.&nbsp;</p>",
         {}},
    };
    // Must stop the test on a mismatch, because the loop indexes the result by the expected count.
    ASSERT_EQ(got->souls.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].ts);
        const auto& s = got->souls[i];
        EXPECT_EQ(s.ts, want[i].ts);
        EXPECT_EQ(s.kd, want[i].kd);
        EXPECT_EQ(s.kj, want[i].kj);
        EXPECT_EQ(s.abs, want[i].abs);
        EXPECT_EQ(s.qs, want[i].qs);
        EXPECT_EQ(s.ops, want[i].ops);
    }
}

}  // namespace
