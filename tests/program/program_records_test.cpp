#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/program_record.h"
#include "program/program.h"
#include "program/program_records.h"

namespace keldor {
namespace {

// ---- The records' state at load ---------------------------------------------------------

// Every record's bytes as the process found them, taken before any test runs (each test runs
// in a process of its own). A reset must give back exactly these bytes.
std::vector<std::vector<unsigned char>> TakeStateAtLoad() {
    std::vector<std::vector<unsigned char>> bytes;
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) {
        const auto* at = static_cast<const unsigned char*>(records.list[i].at());
        bytes.emplace_back(at, at + records.list[i].size);
    }
    return bytes;
}

const std::vector<std::vector<unsigned char>> kStateAtLoad = TakeStateAtLoad();

std::string Named(const ProgramRecord& record) {
    return std::string(record.source) + " " + record.name;
}

// The records whose bytes differ from their state at load.
std::vector<std::string> RecordsNotAtLoadState() {
    std::vector<std::string> changed;
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) {
        if (std::memcmp(records.list[i].at(), kStateAtLoad[i].data(), records.list[i].size) != 0)
            changed.push_back(Named(records.list[i]));
    }
    return changed;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "; ";
    return text;
}

// Each record in turn filled with a pattern no initial state holds, then the one reset:
// every record, not only the dirtied one, must be back at its state at load. The ports
// stay empty, as at load, so what a record seems to hold is given back to nobody.
TEST(ProgramRecordsTest, OneResetBringsEveryRecordBackToItsStateAtLoad) {
    const ProgramRecords records = ProgramRecordList();
    ASSERT_GT(records.count, 0u);
    ResetProgramRecords();
    ASSERT_EQ(RecordsNotAtLoadState(), std::vector<std::string>{});
    for (std::uint32_t i = 0; i < records.count; ++i) {
        SCOPED_TRACE(Named(records.list[i]));
        std::memset(records.list[i].at(), 0xA5, records.list[i].size);
        ASSERT_EQ(RecordsNotAtLoadState(), std::vector<std::string>{Named(records.list[i])});
        ResetProgramRecords();
        EXPECT_EQ(RecordsNotAtLoadState(), std::vector<std::string>{})
            << Joined(RecordsNotAtLoadState());
    }
}

TEST(ProgramRecordsTest, EachRecordIsListedOnce) {
    const ProgramRecords records = ProgramRecordList();
    std::set<std::string> names;
    std::set<void*> places;
    for (std::uint32_t i = 0; i < records.count; ++i) {
        EXPECT_TRUE(names.insert(Named(records.list[i])).second) << Named(records.list[i]);
        EXPECT_TRUE(places.insert(records.list[i].at()).second) << Named(records.list[i]);
    }
}

// What a record holds of the game or the device goes back by an unload step that exists.
TEST(ProgramRecordsTest, EveryNamedUnloadStepIsAFeatureUnloadStep) {
    const ProgramFeatures features = ProgramFeatureList();
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) {
        const char* step = records.list[i].unloadedBy;
        if (step == nullptr || std::strcmp(step, kFrameSitesStep) == 0) continue;
        bool found = false;
        for (std::uint32_t f = 0; f < features.count; ++f) {
            found = found || (std::strcmp(features.list[f].name, step) == 0 &&
                              features.list[f].unload != nullptr);
        }
        EXPECT_TRUE(found) << Named(records.list[i]) << ": no unload step \"" << step << "\"";
    }
}

// ---- Every object of static storage is listed -------------------------------------------

struct StaticObjectFound {
    std::string source;
    std::string name;  // the enclosing function for a function-local static
};

const std::regex kFunctionHeader(R"(^[A-Za-z_][\w:<>,*& ]*?\b(\w+)\()");
// A declaration's end: the name, an optional array bound and initialiser, the semicolon.
const std::string kDeclarationEnd = R"([\s*&]+(\w+)\s*(\[[^\]]*\])?\s*(=[^;]*|\{[^;]*\})?;)";
const std::regex kLocalStatic(R"(^\s+static\s+(?!const\b|constexpr\b|inline\b)[\w:<>]+)" +
                              kDeclarationEnd);
const std::regex kNamespaceObject(
    R"(^(?:constinit\s+|static\s+(?!const\b|constexpr\b))?[A-Za-z_][\w:<>]*)" + kDeclarationEnd);
const std::regex kNotAnObject(
    R"(^(return|using|namespace|typedef|struct|class|enum|template|extern|friend|const|)"
    R"(constexpr|inline|static_assert|goto|delete|case|default|public|private|protected)\b)");

// The objects of static storage one source file defines, by the conventions of the tree:
// function-local statics (indented) and objects at namespace scope (at the line's start).
std::vector<StaticObjectFound> StaticObjectsOf(const std::filesystem::path& file,
                                               const std::string& source) {
    std::vector<StaticObjectFound> found;
    std::ifstream in(file);
    std::string line;
    std::string function;
    bool inRawString = false;
    std::smatch match;
    while (std::getline(in, line)) {
        // The assembly of the stubs, in raw strings, is not C++.
        if (line.find("R\"(") != std::string::npos) inRawString = true;
        if (inRawString) {
            if (line.find(")\"") != std::string::npos) inRawString = false;
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == '/' || line[0] == '}') continue;
        if (!std::isspace(static_cast<unsigned char>(line[0]))) {
            if (std::regex_search(line, kNotAnObject)) continue;
            if (std::regex_search(line, match, kNamespaceObject) &&
                line.find('(') > line.find_first_of("={;")) {
                found.push_back({source, match[1]});
            } else if (std::regex_search(line, match, kFunctionHeader)) {
                function = match[1];
            }
            continue;
        }
        if (std::regex_search(line, kLocalStatic)) found.push_back({source, function});
    }
    return found;
}

std::vector<StaticObjectFound> StaticObjectsOfTheProduct() {
    const std::filesystem::path root = KELDOR_SOURCE_DIR;
    std::vector<std::filesystem::path> files{root / "main_win32.cpp"};
    std::stringstream folders(KELDOR_PRODUCT_FOLDERS);
    std::string folder;
    while (std::getline(folders, folder, ',')) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".cpp" || extension == ".h") files.push_back(entry.path());
        }
    }
    std::vector<StaticObjectFound> found;
    for (const auto& file : files) {
        const std::string source = std::filesystem::relative(file, root).generic_string();
        for (StaticObjectFound& object : StaticObjectsOf(file, source))
            found.push_back(std::move(object));
    }
    return found;
}

bool Listed(const StaticObjectFound& object) {
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) {
        if (object.source == records.list[i].source && object.name == records.list[i].name)
            return true;
    }
    const StatelessObjects stateless = StatelessObjectList();
    for (std::uint32_t i = 0; i < stateless.count; ++i) {
        if (object.source == stateless.list[i].source && object.name == stateless.list[i].name)
            return true;
    }
    return false;
}

// A new object of static storage that holds state must join the program's records (with its
// reset and its unload step), or be listed as one without state.
TEST(ProgramRecordsTest, EveryStaticObjectOfTheProductIsListed) {
    const std::vector<StaticObjectFound> found = StaticObjectsOfTheProduct();
    ASSERT_FALSE(found.empty());
    std::set<std::string> seen;
    for (const StaticObjectFound& object : found) {
        EXPECT_TRUE(Listed(object)) << object.source << " " << object.name
                                    << ": not in program/program_records.cpp";
        // One entry stands for one object: an accessor holds one static.
        EXPECT_TRUE(seen.insert(object.source + " " + object.name).second)
            << object.source << " " << object.name << ": a second static object under one name";
    }
}

// And the other way: every listed object is still where the list says.
TEST(ProgramRecordsTest, EveryListedObjectIsFoundInItsSource) {
    const std::vector<StaticObjectFound> found = StaticObjectsOfTheProduct();
    auto isFound = [&](const char* source, const char* name) {
        for (const StaticObjectFound& object : found) {
            if (object.source == source && object.name == name) return true;
        }
        return false;
    };
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) {
        EXPECT_TRUE(isFound(records.list[i].source, records.list[i].name))
            << Named(records.list[i]);
    }
    const StatelessObjects stateless = StatelessObjectList();
    for (std::uint32_t i = 0; i < stateless.count; ++i) {
        EXPECT_TRUE(isFound(stateless.list[i].source, stateless.list[i].name))
            << stateless.list[i].source << " " << stateless.list[i].name;
    }
}

}  // namespace
}  // namespace keldor
