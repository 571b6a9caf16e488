#pragma once

#include "peers/NginxServer.h"

#include <string>

// The sites that grab tests run over, served by a real nginx.
namespace kestrel::test {

inline constexpr std::size_t TableEntries = 3;
inline constexpr std::size_t PlainListEntries = 40;

// A page laid out as the proxy-list tables of real sites are: a head row, a
// row of TableEntries entries, and rows before the list and after its end
// that the markers must pass over.
inline std::string tablePage() {
    std::string page = "<html><body><table><tr><td>10.9.9.9</td><td>1</td></tr></table>\n"
                       "<table id=\"proxylisttable\">\n<thead>\n<tr>\n<th>IP Address</th>\n"
                       "<th>Port</th>\n<th>Country</th>\n</tr>\n</thead>\n<tbody>";
    for (std::size_t i = 1; i <= TableEntries; ++i)
        page += "<tr><td>198.51.100." + std::to_string(i) + "</td><td>" + std::to_string(8079 + i) +
                "</td><td>TH</td></tr>\n";
    return page + "</tbody></table>\n<table><tr><td>10.8.8.8</td><td>2</td></tr></table>"
                  "</body></html>";
}

// A plain list of PlainListEntries entries, one a line, none in the table.
inline std::string plainListPage() {
    std::string list;
    for (std::size_t i = 1; i <= PlainListEntries; ++i)
        list += "192.0.2." + std::to_string(i) + ":" + std::to_string(3127 + i) + "\n";
    return list;
}

// The pages the site list of grabSiteList names: a table page, a page
// without entries and a plain list; "/missing.htm" is not there.
inline void serveGrabPages(const NginxServer& nginx) {
    nginx.addPage("/table.htm", tablePage());
    nginx.addPage("/empty.htm", "<html><body>No proxies today.</body></html>");
    nginx.addPage("/lists/list.txt", plainListPage());
}

// One site read by markers (the table, the empty page and the missing one),
// one plain list, one host where nothing listens, one site without pages.
inline std::string grabSiteList(const std::string& host, const std::string& silentHost) {
    return R"(<proxysites update="2026-12-12">
  <proxysite name="Table" host=")" +
           host + R"(" processing="std">
    <hostlistbegin>id="proxylisttable"</hostlistbegin>
    <hostbegin>&lt;tr&gt;&lt;td&gt;</hostbegin>
    <hostend>&lt;/td&gt;&lt;td&gt;</hostend>
    <portend>&lt;/td&gt;</portend>
    <hostlistend>&lt;/tbody&gt;</hostlistend>
    <page name="table">/table.htm</page>
    <page name="empty">/empty.htm</page>
    <page name="missing">/missing.htm</page>
  </proxysite>
  <proxysite name="Plain" host=")" +
           host + R"(/lists" processing="txt">
    <page name="list">/list.txt</page>
  </proxysite>
  <proxysite name="Silent" host=")" +
           silentHost + R"(" processing="txt">
    <page name="nothing">/list.txt</page>
  </proxysite>
  <proxysite name="No pages" host="none.example"/>
</proxysites>)";
}

// The first entry of the table page, and what a grab of both lists finds.
inline constexpr const char* FirstTableEntry = "198.51.100.1:8080";
inline constexpr std::size_t GrabbedEntries = TableEntries + PlainListEntries;

} // namespace kestrel::test
