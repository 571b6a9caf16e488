#include "ConvertCommand.h"

#include "CliSupport.h"

#include "xml/KsXml.h"

namespace kestrel {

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
    document->LoadFromFile(arguments[1]);
    if (binary) {
        document->SaveBinaryToFile(arguments[2], 0);
    } else {
        // The indented form would put a line break and tabs before the end
        // tag of every element whose text holds a line break, and so change
        // markers such as "</span>\n<span>"; the compact form changes none.
        document->SetKeepWhiteSpace(true);
        document->SaveToFile(arguments[2]);
    }
    return 0;
}

} // namespace kestrel
