// The layers' include rules: no Qt in the table engine or the headless
// foundation, and platform code never includes a subsystem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Violation {
    std::string file;
    std::string line;
};

std::vector<Violation> scan(const fs::path& folder, bool recursive, const std::regex& forbidden)
{
    std::vector<Violation> out;
    if (!fs::exists(folder))
        return out;
    auto check = [&](const fs::path& p) {
        const auto ext = p.extension().string();
        if (ext != ".h" && ext != ".cpp")
            return;
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line)) {
            if (std::regex_search(line, forbidden))
                out.push_back({p.string(), line});
        }
    };
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                check(e.path());
    } else {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file())
                check(e.path());
    }
    return out;
}

std::string describe(const std::vector<Violation>& v)
{
    std::string s;
    for (const auto& x : v)
        s += x.file + ": " + x.line + "\n";
    return s;
}

}  // namespace

TEST(Dependencies, LayersIncludeOnlyDownwards)
{
    const fs::path root = QX_SOURCE_DIR;
    const std::regex qt(R"(#\s*include\s*[<"]Q[A-Za-z]*[>"/])");
    const std::regex subsystem(R"(#\s*include\s*"(foundation|data|app|projectdays|datasafety|online|feedviewer)/)");
    const std::regex gui(R"(#\s*include\s*"platform/gui/)");
    const std::regex foundationUi(R"(#\s*include\s*"foundation/ui/)");
    struct Case {
        const char* what;
        fs::path folder;
        bool recursive;
        const std::regex* forbidden;
    };
    const std::vector<Case> cases = {
        {"no Qt in the table engine", root / "platform/xbase", true, &qt},
        {"no Qt in the Windows-style services", root / "platform/win", true, &qt},
        {"the headless foundation uses none of its windows", root / "foundation", false, &foundationUi},
        {"no Qt in the headless foundation", root / "foundation", false, &qt},
        {"no window layer in the headless foundation", root / "foundation", false, &gui},
        {"the platform includes no subsystem", root / "platform", true, &subsystem},
    };
    ASSERT_TRUE(fs::exists(root / "platform/gui/dialog.h"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = scan(c.folder, c.recursive, *c.forbidden);
        EXPECT_TRUE(v.empty()) << describe(v);
    }
}
