// The map in docs/ARCHITECTURE.md is where a newcomer starts, so it is held
// against the code: every folder of src/ is in it, its "What calls what"
// drawing has exactly the links of the CMake files, and its threads are the
// threads the code names, one label each, whole in the kernel's 15 bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path projectRoot = fs::path(KIVO_SOURCE_DIR);
const fs::path sourceRoot = projectRoot / "src";

std::string mapText() {
    return readAll(projectRoot / "docs" / "ARCHITECTURE.md");
}

std::set<std::string> folders() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot))
        if (entry.is_directory()) names.insert(fs::relative(entry.path(), sourceRoot).generic_string() + "/");
    return names;
}

// ---- the links --------------------------------------------------------------

using Edge = std::pair<std::string, std::string>;  // folders, as the drawing names them: "app", "platform/media"

// The links between the project's libraries, by folder: the LINK list of each
// `kivo_library(name LINK …)` and any `target_link_libraries(kivo_name … kivo_other)`.
struct Links {
    std::set<std::string> libraries;  // folders that make a library
    std::set<Edge> edges;
    std::vector<std::string> errors;
};

Links cmakeLinks() {
    Links links;
    std::map<std::string, std::string> folderOf;                // kivo_media -> platform/media
    std::vector<std::pair<std::string, std::string>> mentions;  // target, the text of its link list
    static const std::regex library(R"(kivo_library\(\s*(\w+)((?:\s+[^)\s]+)*)\s*\))");
    static const std::regex extra(R"(target_link_libraries\(\s*(kivo_\w+)([^)]*)\))");
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        if (entry.path().filename() != "CMakeLists.txt") continue;
        const std::string text = readAll(entry.path());
        const std::string folder = fs::relative(entry.path().parent_path(), sourceRoot).generic_string();
        for (std::sregex_iterator it(text.begin(), text.end(), library), end; it != end; ++it) {
            folderOf["kivo_" + (*it)[1].str()] = folder;
            links.libraries.insert(folder);
            mentions.emplace_back("kivo_" + (*it)[1].str(), (*it)[2].str());
        }
        for (std::sregex_iterator it(text.begin(), text.end(), extra), end; it != end; ++it)
            mentions.emplace_back((*it)[1].str(), (*it)[2].str());
    }
    static const std::regex target(R"(\bkivo_\w+)");
    for (const auto& [from, list] : mentions) {
        if (!folderOf.count(from)) continue;  // an executable or test program
        for (std::sregex_iterator it(list.begin(), list.end(), target), end; it != end; ++it) {
            const auto to = folderOf.find(it->str());
            if (to == folderOf.end())
                links.errors.push_back(from + " links " + it->str() + ", which no kivo_library() under src/ makes");
            else
                links.edges.insert({folderOf[from], to->second});
        }
    }
    return links;
}

// ---- the drawing ------------------------------------------------------------

// How the drawing is read:
// - `a ─> b` is an arrow from a to b; `a ─> b, c (what for)` one to each name
//   of the list, the text in parentheses a note that may span lines (the
//   next line then starts where the list goes on, after any `│`).
// - A list ending in a comma goes on at the next line.
// - `a ─┬─> b` opens a branch under the `┬`: the lines below add arrows from
//   a with `├─>` in that column, the last with `└─>`; `│` carries the branch
//   down past lines that belong to other names.
// - A name of a list followed by `─>` or `─┬─>` starts arrows of its own,
//   and ends the list.
class Drawing {
public:
    Drawing(const std::string& block, const std::set<std::string>& names) : names_(names) {
        std::istringstream in(block);
        std::string raw;
        while (std::getline(in, raw)) {
            ++lineNo_;
            line_ = decode(raw);
            at_ = 0;
            readLine();
        }
        if (continuing_) fail("the drawing ends inside the list of " + *continuing_);
        for (const auto& [column, name] : open_)
            fail("the branch of " + name + " in column " + std::to_string(column) + " has no └─>");
    }

    std::vector<std::pair<Edge, int>> arrows;  // with the line each is drawn on
    std::vector<std::string> errors;

private:
    static constexpr char32_t line = U'─', tee = U'┬', branch = U'├', last = U'└', bar = U'│';

    static std::u32string decode(const std::string& s) {
        std::u32string out;
        for (size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
            for (int k = 1; k < n && i + k < s.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            out += cp;
            i += n;
        }
        return out;
    }

    void fail(const std::string& why) { errors.push_back("line " + std::to_string(lineNo_) + ": " + why); }
    bool atEnd() const { return at_ >= line_.size(); }
    char32_t peek(size_t ahead = 0) const { return at_ + ahead < line_.size() ? line_[at_ + ahead] : U'\n'; }
    void skipSpaces() {
        while (!atEnd() && peek() == U' ') ++at_;
    }
    bool take(std::u32string_view s) {
        if (line_.compare(at_, s.size(), s) != 0) return false;
        at_ += s.size();
        return true;
    }

    void readLine() {
        // The bars of branches still open, which must stand under their `┬`.
        while (!atEnd() && (peek() == U' ' || peek() == bar)) {
            if (peek() == bar && !open_.count(at_)) fail("a │ in column " + std::to_string(at_) + " under no branch");
            ++at_;
        }
        if (atEnd()) {
            if (continuing_) fail("a blank line inside the list of " + *continuing_);
            return;
        }
        if (continuing_) {
            const std::string source = *continuing_;
            continuing_.reset();
            readList(source, noteDepth_ > 0);
        } else if (peek() == branch || peek() == last) {
            const auto stem = open_.find(at_);
            if (stem == open_.end()) return fail("a branch in column " + std::to_string(at_) + " under no ┬");
            const std::string source = stem->second;
            if (peek() == last) open_.erase(stem);
            ++at_;
            if (!take(U"─>")) return fail("a branch without ─>");
            readList(source, false);
        } else if (auto name = readName()) {
            if (!readArrow(*name)) fail(*name + " stands alone: a line starts with a name and its ─>");
        }
    }

    std::optional<std::string> readName() {
        std::string name;
        while (!atEnd() && ((peek() >= U'a' && peek() <= U'z') || peek() == U'_' || peek() == U'/'))
            name += char(peek()), ++at_;
        if (name.empty()) {
            fail("a folder name was expected in column " + std::to_string(at_));
            return std::nullopt;
        }
        if (!names_.count(name)) fail(name + " is not a library of src/");
        return name;
    }

    // After a name: its arrows, if it has any.
    bool readArrow(std::string source) {
        skipSpaces();
        if (peek() == line && peek(1) == tee) {
            open_[at_ + 1] = source;
            at_ += 2;
            if (!take(U"─>")) fail("a ┬ without ─> after it");
        } else if (!take(U"─>")) {
            return false;
        }
        readList(source, false);
        return true;
    }

    // A note in parentheses; it may go on at the next line.
    void readNote() {
        while (!atEnd() && noteDepth_ > 0) {
            if (peek() == U'(') ++noteDepth_;
            if (peek() == U')') --noteDepth_;
            ++at_;
        }
    }

    void readList(std::string source, bool inNote) {
        for (;;) {
            if (inNote) {
                inNote = false;
            } else {
                skipSpaces();
                const auto target = readName();
                if (!target) return;
                arrows.push_back({{source, *target}, lineNo_});
                skipSpaces();
                if (peek() == U'(') {
                    noteDepth_ = 1;
                    ++at_;
                }
            }
            readNote();
            if (noteDepth_ > 0) {
                continuing_ = source;
                return;
            }
            skipSpaces();
            if (atEnd()) return;
            if (peek() == U',') {
                ++at_;
                skipSpaces();
                if (atEnd()) continuing_ = source;
                if (atEnd()) return;
                continue;
            }
            // The last name of the list has arrows of its own (a copy: the
            // arrows it draws grow the list the name is kept in).
            const std::string name = arrows.back().first.second;
            if (!readArrow(name)) fail("after " + name + " a comma, a note or an arrow was expected");
            return;
        }
    }

    const std::set<std::string>& names_;
    std::u32string line_;
    size_t at_ = 0;
    int lineNo_ = 0;
    std::map<size_t, std::string> open_;  // column of a branch's ┬ -> the name it branches from
    std::optional<std::string> continuing_;
    int noteDepth_ = 0;
};

// The code block under "## What calls what".
std::string drawingBlock(const std::string& text) {
    const auto section = text.find("## What calls what");
    if (section == std::string::npos) return {};
    const auto open = text.find("```\n", section);
    if (open == std::string::npos) return {};
    const auto close = text.find("```", open + 4);
    return close == std::string::npos ? std::string() : text.substr(open + 4, close - open - 4);
}

// A cycle among the links, as "a ─> b ─> a", or nothing.
std::string cycleOf(const std::set<Edge>& edges) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [from, to] : edges) out[from].push_back(to);
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string found;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const auto& next : out[node]) {
            if (!found.empty()) break;
            if (state[next] == 1) {
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) found += *it + " ─> ";
                found += next;
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[node] = 2;
    };
    for (const auto& [node, _] : out)
        if (found.empty() && state[node] == 0) visit(node);
    return found;
}

// The core is below every library, and each links it: those arrows are not drawn.
const std::string core = "platform";

TEST(ArchitectureMap, NamesEveryFolder) {
    const std::string text = mapText();
    ASSERT_FALSE(text.empty()) << "docs/ARCHITECTURE.md is missing";
    for (const auto& name : folders())
        EXPECT_NE(text.find("`" + name + "`"), std::string::npos) << "src/" << name << " is not in the map";
}

TEST(ArchitectureMap, DrawsEveryLinkAndNoOther) {
    const Links links = cmakeLinks();
    for (const auto& error : links.errors) ADD_FAILURE() << error;
    ASSERT_GT(links.edges.size(), 10u) << "no kivo_library() links found under " << sourceRoot;

    const std::string block = drawingBlock(mapText());
    ASSERT_FALSE(block.empty()) << "docs/ARCHITECTURE.md has no drawing under \"## What calls what\"";
    const Drawing drawing(block, links.libraries);
    for (const auto& error : drawing.errors) ADD_FAILURE() << "the drawing, " << error;

    std::set<Edge> drawn;
    for (const auto& [arrow, lineNo] : drawing.arrows) {
        drawn.insert(arrow);
        EXPECT_TRUE(links.edges.count(arrow))
            << "the map draws " << arrow.first << " ─> " << arrow.second << " (line " << lineNo
            << " of the drawing), but src/" << arrow.first << "/CMakeLists.txt doesn't link that library";
    }
    for (const auto& link : links.edges) {
        if (link.second == core) continue;
        EXPECT_TRUE(drawn.count(link)) << "src/" << link.first << " links src/" << link.second
                                       << ", but the map draws no arrow " << link.first << " ─> " << link.second;
    }

    EXPECT_EQ(cycleOf(links.edges), "") << "the libraries link in a circle";
}

// The reading of the drawing itself, on a small drawing with each of its forms.
TEST(ArchitectureMap, ReadsEachFormOfTheDrawing) {
    const std::set<std::string> names = {"a", "b", "c", "d", "e", "f/g"};
    const Drawing drawing(
        "a ─┬─> b ─┬─> c ─> d\n"
        "   │      └─> d (a note, (nested) and\n"
        "   │   going on), e\n"
        "   ├─> e (why), f/g,\n"
        "   │   c\n"
        "   └─> d\n"
        "e ─> f/g\n",
        names);
    EXPECT_EQ(drawing.errors, std::vector<std::string>{});
    std::set<Edge> read;
    for (const auto& [arrow, _] : drawing.arrows) read.insert(arrow);
    const std::set<Edge> expected = {{"a", "b"}, {"b", "c"},   {"c", "d"}, {"b", "d"}, {"b", "e"},
                                     {"a", "e"}, {"a", "f/g"}, {"a", "c"}, {"a", "d"}, {"e", "f/g"}};
    EXPECT_EQ(read, expected);

    struct Broken {
        const char* drawing;
        const char* error;
    };
    for (const Broken& broken : {
             Broken{"a ─┬─> b\n", "line 1: the branch of a in column 3 has no └─>"},
             Broken{"a ─> b\n  ├─> c\n", "line 2: a branch in column 2 under no ┬"},
             Broken{"a ─> b,\n", "line 1: the drawing ends inside the list of a"},
             Broken{"a ─> b (open\n", "line 1: the drawing ends inside the list of a"},
             Broken{"a ─> x\n", "line 1: x is not a library of src/"},
             Broken{"a ─> b c\n", "line 1: after b a comma, a note or an arrow was expected"},
             Broken{"a\n", "line 1: a stands alone: a line starts with a name and its ─>"},
             Broken{"a ─> b\n │ \n", "line 2: a │ in column 1 under no branch"},
         }) {
        const Drawing wrong(broken.drawing, names);
        ASSERT_FALSE(wrong.errors.empty()) << broken.drawing;
        EXPECT_EQ(wrong.errors.front(), broken.error) << broken.drawing;
    }
}

TEST(ArchitectureMap, FindsACircle) {
    EXPECT_EQ(cycleOf({{"a", "b"}, {"b", "c"}, {"a", "c"}}), "");
    EXPECT_EQ(cycleOf({{"a", "b"}, {"b", "c"}, {"c", "b"}}), "b ─> c ─> b");
}

// ---- the threads ------------------------------------------------------------

struct Literal {
    std::string text;
    std::string where;  // file:line
};

// The string literals of a C++ source, comments left out.
std::vector<Literal> literalsOf(const std::string& text, const std::string& file) {
    std::vector<Literal> found;
    int lineNo = 1;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Moves i to `stop`, counting the lines passed.
    const auto skipTo = [&](size_t& i, size_t stop) {
        for (; i < stop && i < text.size(); ++i) lineNo += text[i] == '\n';
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (word(c)) {
            // A name or a number (whose ' are digit separators); R" after a
            // name's R starts a raw string: R"delimiter( … )delimiter".
            const size_t start = i;
            while (i < text.size() && (word(text[i]) || (text[i] == '\'' && i + 1 < text.size() && word(text[i + 1]) &&
                                                         std::isdigit(static_cast<unsigned char>(text[start])))))
                ++i;
            if (text[i - 1] == 'R' && i < text.size() && text[i] == '"') {
                const auto open = text.find('(', i);
                const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
                const auto end = text.find(close, open);
                skipTo(i, end == std::string::npos ? text.size() : end + close.size());
            }
        } else if (c == '/' && next == '/') {
            skipTo(i, text.find('\n', i));
        } else if (c == '/' && next == '*') {
            const auto end = text.find("*/", i + 2);
            skipTo(i, end == std::string::npos ? text.size() : end + 2);
        } else if (c == '\'') {
            for (++i; i < text.size() && text[i] != '\'' && text[i] != '\n'; ++i) i += text[i] == '\\';
            ++i;
        } else if (c == '"') {
            std::string s;
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) s += text[i++];
                s += text[i];
            }
            ++i;
            found.push_back({s, file + ":" + std::to_string(lineNo)});
        } else {
            lineNo += c == '\n';
            ++i;
        }
    }
    return found;
}

// Every string literal under src/ that starts with "kivo.": the labels of
// threads and serial queues, whatever names them (SerialQueue, LowPriority,
// LibraryLoader, pthread_setname_np, a pool).
std::map<std::string, std::vector<std::string>> codeLabels() {
    std::map<std::string, std::vector<std::string>> labels;  // label -> where it is written
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string file = fs::relative(entry.path(), projectRoot).generic_string();
        for (const auto& literal : literalsOf(readAll(entry.path()), file))
            if (literal.text.rfind("kivo.", 0) == 0) labels[literal.text].push_back(literal.where);
    }
    return labels;
}

// The labels the map gives a thread, in bold where it says what the thread
// does (**`kivo.io`**), and every label it mentions where it tells of threads
// (the Launch section and the sections on threads), bold or not, with the
// `kivo.enc.*` form standing for a family.
struct MapLabels {
    std::set<std::string> defined;
    std::vector<std::string> mentioned;
};

MapLabels mapLabels(const std::string& text) {
    MapLabels labels;
    static const std::regex bold(R"(\*\*`(kivo\.[^`]*)`\*\*)");
    for (std::sregex_iterator it(text.begin(), text.end(), bold), end; it != end; ++it) labels.defined.insert((*it)[1]);
    static const std::regex section(R"(\n## ([^\n]*))");
    static const std::regex mention(R"(`(kivo\.[^`]*)`)");
    std::vector<std::pair<size_t, std::string>> headings;
    for (std::sregex_iterator it(text.begin(), text.end(), section), end; it != end; ++it)
        headings.emplace_back(it->position(), (*it)[1]);
    for (size_t k = 0; k < headings.size(); ++k) {
        const std::string& title = headings[k].second;
        if (title != "Launch" && title.rfind("The threads of", 0) != 0) continue;
        const size_t from = headings[k].first, to = k + 1 < headings.size() ? headings[k + 1].first : text.size();
        const std::string part = text.substr(from, to - from);
        for (std::sregex_iterator it(part.begin(), part.end(), mention), end; it != end; ++it)
            labels.mentioned.push_back((*it)[1]);
    }
    return labels;
}

TEST(ThreadLabels, ReadsTheLiteralsOfCodeOnly) {
    const auto found = literalsOf(
        "// \"kivo.a\"\n"
        "/* \"kivo.b\"\n"
        " */ long n = 1'000'000; char q = '\"', r = '\\'';\n"
        "auto raw = R\"x(\"kivo.c\")x\"; f(\"kivo.d\", \"e\\\"f\");\n",
        "f.cpp");
    std::vector<std::string> read;
    for (const auto& literal : found) read.push_back(literal.text + " " + literal.where);
    EXPECT_EQ(read, (std::vector<std::string>{"kivo.d f.cpp:4", "e\\\"f f.cpp:4"}));
}

TEST(ThreadLabels, OneLabelAThreadWholeInFifteenBytes) {
    const auto labels = codeLabels();
    ASSERT_GT(labels.size(), 10u) << "no thread label found under " << sourceRoot;
    // What the kernel keeps of a thread's name (top, gdb, /proc/*/task/*/comm).
    constexpr size_t kernelLimit = 15;
    static const std::regex whole(R"(kivo(\.[a-z]+)+)");
    for (const auto& [label, where] : labels) {
        std::string places;
        for (const auto& w : where) places += " " + w;
        EXPECT_TRUE(std::regex_match(label, whole))
            << "\"" << label << "\" at" << places
            << ": a label is written whole, in lower case, as one literal, so it can be found";
        EXPECT_LE(label.size(), kernelLimit)
            << label << " at" << places << " is cut to \"" << label.substr(0, kernelLimit) << "\" in top and gdb";
        EXPECT_EQ(where.size(), 1u) << label << " is written at" << places
                                    << ": one label names one thread (or one pool), and sites starting the same "
                                       "thread share one constant";
    }
}

TEST(ThreadLabels, TheMapAndTheCodeNameTheSameThreads) {
    const auto labels = codeLabels();
    ASSERT_GT(labels.size(), 10u) << "no thread label found under " << sourceRoot;
    const MapLabels inMap = mapLabels(mapText());
    ASSERT_FALSE(inMap.defined.empty()) << "docs/ARCHITECTURE.md names no thread";
    for (const auto& [label, where] : labels)
        EXPECT_TRUE(inMap.defined.count(label))
            << label << " is started at " << where.front() << " but the map doesn't say (in bold) what it does";
    for (const auto& label : inMap.defined)
        EXPECT_TRUE(labels.count(label)) << "the map names **`" << label << "`**, which no code under src/ starts";
    for (const auto& label : inMap.mentioned) {
        bool known = labels.count(label) > 0;
        if (label.size() > 1 && label.substr(label.size() - 2) == ".*") {
            const std::string family = label.substr(0, label.size() - 1);
            for (const auto& [name, _] : labels) known = known || name.rfind(family, 0) == 0;
        }
        EXPECT_TRUE(known) << "the map mentions `" << label << "`, which no code under src/ starts";
    }
}

}  // namespace
