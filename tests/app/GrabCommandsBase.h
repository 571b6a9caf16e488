#pragma once

#include "CliRun.h"

#include "support/Files.h"
#include "support/GrabSites.h"
#include "support/TrustStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

// The grab sites on a real nginx, every page over HTTPS too, and the site
// list naming them in the test's program folder.
class GrabCommandsBase {
protected:
    void SetUp() {
        serveGrabPages(nginx);
        writeFile(folder / "kestrel.xml", grabSiteList(nginx.address(), silent.text()));
    }

    // kestrel-cli grab over that site list.
    CliRun grab(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"grab", "--sitelist", (folder / "kestrel.xml").string()});
        return cli(arguments);
    }
    // The line grab says on standard error for a page of the nginx.
    std::string outcome(const std::string& site, const std::string& page, const std::string& path,
                        const std::string& status) {
        return site + " / " + page + " (" + nginx.address() + path + "): " + status + "\n";
    }

    // "/moved" sends plain HTTP to the plain list over HTTPS.
    TrustedStore trust;
    NginxServer nginx{
        {.Tls = testCertificates().forAddress(),
         .ServerDirectives = "location = /moved { return 301 https://$host/lists/list.txt; }"}};
    LoopbackAddress silent;
    std::filesystem::path folder = tempPath("program");
};

} // namespace kestrel::test
