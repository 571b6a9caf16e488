#include "CliRun.h"

#include "support/Files.h"

#include "grab/SiteListNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// The manual the build put beside the programs, where Help looks for it.
std::string manual() {
    return test::fileBytes(fs::path(KESTREL_CLI_EXECUTABLE).parent_path() / "Kestrel.html");
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The value of an attribute written `name=` at `at`: quoted either way, or bare
// up to a blank or the tag's end.
std::string attributeValueAt(const std::string& html, std::size_t at) {
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        std::size_t end = html.find(html[at], at + 1);
        return html.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    }
    std::size_t end = html.find_first_of(" \t\r\n>", at);
    return html.substr(at, end == std::string::npos ? end : end - at);
}

// Every value of the attribute in the markup, whatever the letter case of its name.
std::vector<std::string> attributeValues(const std::string& html, const std::string& name) {
    const std::string lower = lowerCase(html);
    std::vector<std::string> values;
    for (std::size_t at = lower.find(name + "="); at != std::string::npos;
         at = lower.find(name + "=", at + 1)) {
        if (at > 0 && std::isspace(static_cast<unsigned char>(lower[at - 1])))
            values.push_back(attributeValueAt(html, at + name.size() + 1));
    }
    return values;
}

bool isWebAddress(const std::string& link) {
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
}

// Help opens the manual in any browser, from any folder and off line: it must
// need nothing but itself.
TEST(Manual, IsOneSelfContainedFileBesideThePrograms) {
    const std::string html = manual();
    const std::string lower = lowerCase(html);
    EXPECT_TRUE(holds(lower, "<meta charset=\"utf-8\">"));
    for (const char* loader :
         {"<script", "<link", "<img", "<iframe", "<object", "<embed", "@import", "url("})
        EXPECT_FALSE(holds(lower, loader)) << loader;
    for (const std::string& source : attributeValues(html, "src"))
        ADD_FAILURE() << "src=" << source;
    for (const std::string& link : attributeValues(html, "href")) {
        if (link.rfind('#', 0) == 0)
            EXPECT_TRUE(holds(html, "id=\"" + link.substr(1) + "\"")) << "no target for " << link;
        else
            EXPECT_TRUE(isWebAddress(link)) << "href=" << link;
    }
    // Read as plain text too: wrapped lines, no inline blobs.
    std::istringstream lines(html);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        EXPECT_LE(line.size(), 100u) << "line " << number;
    }
}

TEST(Manual, NamesEveryElementAndAttributeTheSiteListLoaderReads) {
    const std::string html = manual();
    for (const char* name : sitelist::Every)
        EXPECT_TRUE(holds(html, std::string("<code>") + name + "</code>")) << name;
}

// The text of a <pre> block as a browser shows it.
std::string unescaped(const std::string& html) {
    static const std::map<std::string, std::string> named = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        std::size_t end = html[i] == '&' ? html.find(';', i) : std::string::npos;
        if (end == std::string::npos) {
            text += html[i];
            continue;
        }
        std::string entity = html.substr(i + 1, end - i - 1);
        if (entity.rfind("#x", 0) == 0)
            text += static_cast<char>(std::stoi(entity.substr(2), nullptr, 16));
        else if (entity.rfind('#', 0) == 0)
            text += static_cast<char>(std::stoi(entity.substr(1)));
        else
            text += named.at(entity);
        i = end;
    }
    return text;
}

struct PreBlock {
    std::string Class;
    std::string File; // the name the example gives it, for a file
    std::string Text;
};

std::string tagAttribute(const std::string& tag, const std::string& name) {
    std::vector<std::string> values = attributeValues(tag, name);
    return values.empty() ? std::string() : values.front();
}

std::vector<PreBlock> preBlocks(const std::string& html) {
    std::vector<PreBlock> blocks;
    for (std::size_t at = html.find("<pre"); at != std::string::npos;
         at = html.find("<pre", at + 1)) {
        std::size_t open = html.find('>', at);
        std::size_t close = html.find("</pre>", open);
        std::string tag = html.substr(at, open - at);
        std::string text = unescaped(html.substr(open + 1, close - open - 1));
        // As in a browser, a line break right after the tag is no part of the text.
        if (text.rfind('\n', 0) == 0)
            text.erase(0, 1);
        blocks.push_back({tagAttribute(tag, "class"), tagAttribute(tag, "data-file"), text});
    }
    return blocks;
}

// A command line split as a shell splits one that quotes only with double quotes.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                result.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        result.push_back(word);
    return result;
}

// The worked examples show site lists, pages, commands and what the commands
// printed: each command, run on those files, must still print exactly that.
TEST(Manual, WorkedExamplesPrintWhatTheManualShows) {
    std::vector<PreBlock> blocks = preBlocks(manual());
    std::map<std::string, fs::path> files;
    for (const PreBlock& block : blocks)
        if (!block.File.empty())
            files[block.File] = test::writeTempFile(block.File, block.Text);
    bool anyCommand = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].Class != "command")
            continue;
        anyCommand = true;
        SCOPED_TRACE(blocks[i].Text);
        ASSERT_LT(i + 1, blocks.size());
        ASSERT_EQ(blocks[i + 1].Class, "output");
        std::vector<std::string> arguments = words(blocks[i].Text);
        ASSERT_FALSE(arguments.empty());
        ASSERT_EQ(arguments.front(), "kestrel-cli");
        arguments.erase(arguments.begin());
        for (std::string& argument : arguments)
            if (auto file = files.find(argument); file != files.end())
                argument = file->second.string();
        test::CliRun run = test::cli(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, blocks[i + 1].Text);
    }
    EXPECT_TRUE(anyCommand);
}

} // namespace
} // namespace kestrel
