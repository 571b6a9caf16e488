#include "SiteList.h"

#include "SiteListNames.h"
#include "UrlPattern.h"

#include "platform/Codepage.h"
#include "platform/ExecutableFolder.h"
#include "xml/ErrorPlace.h"
#include "xml/KsXml.h"

#include <charconv>

namespace kestrel {

using xml::IXmlNode;
using xml::Ref;

namespace {

// A date written year-month-day with "-" between, each part in decimal, that
// names a real day of the Gregorian calendar.
bool parseListDate(std::string_view text, TDateTime& date) {
    int parts[3];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '-')
                return false;
            ++p;
        }
        auto [next, error] = std::from_chars(p, end, parts[i]);
        if (error != std::errc() || next == p || next - p > 4)
            return false;
        p = next;
    }
    return p == end && EncodeDate(parts[0], parts[1], parts[2], date);
}

// Each CR LF pair, and each CR alone, becomes a single LF.
std::string withShortLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// A marker element's text, its line breaks shortened when the element asks for it.
std::string shortenableText(IXmlNode& marker) {
    std::string text = marker.Text();
    if (marker.AttrInt(sitelist::ShortCrLf, 0) == 1)
        return withShortLineBreaks(text);
    return text;
}

// The first child of that name, or null.
Ref<IXmlNode> first(IXmlNode& parent, const char* name) {
    return parent.SelectElement(name);
}

void readMarkers(IXmlNode& from, tMarkerRules& rules) {
    if (Ref<IXmlNode> e = first(from, sitelist::HostListBegin))
        rules.HostListBegin = e->Text();
    if (Ref<IXmlNode> e = first(from, sitelist::HostBegin)) {
        rules.SkipChars = e->AttrInt(sitelist::SkipChars, 0);
        // The flag is the low byte of the number: 256 leaves it off.
        rules.PortInHost = (e->AttrInt(sitelist::PortInHost, 0) & 0xFF) != 0;
        rules.HostBegin = shortenableText(*e);
    }
    if (Ref<IXmlNode> e = first(from, sitelist::HostSkip))
        rules.HostSkip = e->Text();
    if (Ref<IXmlNode> e = first(from, sitelist::PortBegin))
        rules.PortBegin = shortenableText(*e);
    if (Ref<IXmlNode> e = first(from, sitelist::PortEnd))
        rules.PortEnd = e->Text();
    if (Ref<IXmlNode> e = first(from, sitelist::HostEnd))
        rules.HostEnd = e->Text();
    if (Ref<IXmlNode> e = first(from, sitelist::HostListEnd))
        rules.HostListEnd = e->Text();
}

// What the numbered pages read so far have taken, all sites of the list
// together. The pages are made when the list is read, so without a bound a
// list a few kilobytes long could ask for gigabytes: a long pattern numbered
// a hundred thousand times, or many sites each numbering their most.
class NumberedPagesTaken {
public:
    void addPages(const tProxySite& site, std::int64_t count) {
        if (count > MaxNumberedPages)
            throw xml::Exception(siteName(site) + " numbers " + std::to_string(count) +
                                 " pages; a site may number at most " +
                                 std::to_string(MaxNumberedPages));
        m_pages += count;
        if (m_pages > MaxNumberedPages)
            throw xml::Exception(siteName(site) + " numbers " + std::to_string(count) + " pages, " +
                                 std::to_string(m_pages) +
                                 " with the sites before it; a site list may number at most " +
                                 std::to_string(MaxNumberedPages));
    }

    void addAddress(const tProxySite& site, std::size_t bytes) {
        m_addressBytes += bytes;
        if (m_addressBytes > MaxNumberedAddressBytes)
            throw xml::Exception(
                siteName(site) +
                " numbers pages whose addresses, with those of the sites before it, pass the "
                "limit: a site list may number at most " +
                std::to_string(MaxNumberedAddressBytes) + " bytes of page addresses");
    }

private:
    static std::string siteName(const tProxySite& site) {
        return "Site \"" + platform::ansiToUtf8(site.Name) + "\"";
    }

    std::int64_t m_pages = 0;
    std::size_t m_addressBytes = 0;
};

void readNumberedPages(IXmlNode& page, tProxySite& site, NumberedPagesTaken& taken) {
    site.AutoNum = true;
    site.MinPage = page.AttrInt(sitelist::Min, 0);
    site.MaxPage = page.AttrInt(sitelist::Max, 0);
    site.UrlPattern = page.Text();
    if (site.MinPage >= site.MaxPage)
        return;
    taken.addPages(site, static_cast<std::int64_t>(site.MaxPage) - site.MinPage + 1);
    site.addNumberedPages([&](std::int32_t n) {
        std::string url = FormatPageUrl(site.UrlPattern, n);
        taken.addAddress(site, url.size());
        return url;
    });
}

void readListedPages(IXmlNode& siteElement, tProxySite& site) {
    Ref<xml::IXmlNodeList> pages = siteElement.SelectElements(sitelist::Page);
    for (std::int32_t i = 0; i < pages->Count(); ++i) {
        Ref<IXmlNode> element = pages->Item(i);
        tProxyPage& page =
            site.addPage(element->AttrText(sitelist::Name, "default"), element->Text());
        if (element->AttrInt(sitelist::Unique, 0) != 1)
            continue;
        page.Unique = true;
        readMarkers(*element, page);
        if (Ref<IXmlNode> url = first(*element, sitelist::Url))
            page.Url = url->Text();
    }
}

std::unique_ptr<tProxySite> readSite(IXmlNode& element, NumberedPagesTaken& numbered) {
    auto site = std::make_unique<tProxySite>();
    site->Name = element.AttrText(sitelist::Name, "");
    site->Host = element.AttrText(sitelist::Host, "");
    std::string processing = element.AttrText(sitelist::Processing, "");
    site->Processing = processing == "std"   ? ProcessingStd
                       : processing == "txt" ? ProcessingTxt
                                             : ProcessingNone;
    readMarkers(element, *site);
    Ref<IXmlNode> firstPage = first(element, sitelist::Page);
    if (firstPage && firstPage->AttrInt(sitelist::AutoNum, 0) == 1)
        readNumberedPages(*firstPage, *site, numbered);
    else
        readListedPages(element, *site);
    return site;
}

} // namespace

// A build that is not installed has no program folder; its list is the one
// the build put beside the executable, whatever the current folder.
std::string SiteListPath(const ProgramSettings& settings) {
    if (settings.ProgramFolder.empty())
        return platform::executableFolder() + SiteListName;
    return platform::ansiToUtf8(settings.ProgramFolder + SiteListName);
}

SiteListLoad LoadSiteList(const std::string& path, SiteCatalogue& catalogue,
                          TDateTime& updateDate) {
    Ref<xml::IXmlDocument> document = xml::CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    xml::LoadFileTellingWhere(*document, path);
    Ref<IXmlNode> root = document->DocumentElement();
    if (!root)
        throw xml::Exception("The site list \"" + path + "\" holds no element");
    if (root->AttrInt(sitelist::Compatible, 0) > 1)
        return SiteListLoad::ForNewerProgram;
    std::string update = root->AttrText(sitelist::Update, "");
    if (!parseListDate(update, updateDate))
        throw xml::Exception("'" + platform::ansiToUtf8(update) + "' is not a valid date");
    Ref<xml::IXmlNodeList> sites = root->SelectElements(sitelist::Site);
    NumberedPagesTaken numbered;
    for (std::int32_t i = 0; i < sites->Count(); ++i)
        catalogue.append(readSite(*sites->Item(i), numbered));
    return SiteListLoad::Loaded;
}

} // namespace kestrel
