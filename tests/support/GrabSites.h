#pragma once

#include "peers/NginxServer.h"
#include "support/SavedPages.h"

#include <string>

// The sites that grab tests run over, served by a real nginx.
namespace kestrel::test {

// The pages the site list of grabSiteList names: a saved table page, a page
// without entries and a plain list; "/missing.htm" is not there.
inline void serveGrabPages(const NginxServer& nginx) {
    nginx.addPage("/table.htm", savedPage("01-free-proxy-list-net.html"));
    nginx.addPage("/empty.htm", "<html><body>No proxies today.</body></html>");
    nginx.addPage("/lists/list.txt", savedPage("12-opsxcq-list.txt"));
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

// The first entry of the table page and the number of lines of the list.
inline constexpr const char* FirstTableEntry = "203.144.144.162:8080";
inline constexpr std::size_t PlainListEntries = 343;

} // namespace kestrel::test
