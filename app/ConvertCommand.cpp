#include "ConvertCommand.h"

#include "CliSupport.h"

#include "platform/ReplaceWhole.h"
#include "xml/ErrorPlace.h"
#include "xml/KsXml.h"

namespace kestrel {
namespace {

// The document as OUT is to hold it.
std::string converted(xml::IXmlDocument& document, bool binary) {
    if (binary)
        return document.BinaryXml();
    // The indented form would put a line break and tabs before the end tag of
    // every element whose text holds a line break, and so change markers such
    // as "</span>\n<span>"; the compact form changes none.
    document.SetKeepWhiteSpace(true);
    return document.Xml();
}

} // namespace

int convertCommand(const std::vector<std::string>& arguments, std::ostream& err) {
    const bool binary = !arguments.empty() && arguments.front() == "--binary";
    const bool text = !arguments.empty() && arguments.front() == "--text";
    if (arguments.size() != 3 || !(binary || text))
        return usageError(err, "convert needs --binary or --text, then IN and OUT");
    // A table of its own: the binary form carries every name of the
    // document's table, and the shared one holds the names of any document.
    xml::Ref<xml::IXmlDocument> document = xml::CreateXmlDocument(
        "", "1.0", "windows-1251", xml::CreateNameTable(xml::DefaultNameTableSize).get());
    // Read as Kestrel reads a site list, so that the binary form holds the
    // tree the program sees: blank runs between elements are dropped.
    xml::LoadFileTellingWhere(*document, arguments[1]);
    // OUT is replaced only once the new one is whole, so a conversion that
    // fails part-way (a full disk, a crash) leaves the old OUT as it was.
    platform::saveWhole(arguments[2], converted(*document, binary));
    return 0;
}

} // namespace kestrel
