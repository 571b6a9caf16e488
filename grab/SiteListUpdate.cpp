/*
 * Downloads a site list and passes it to platform::replaceWholeIf with approve as the check, which
 * loads the written file as start-up would. approve records the list's date, site count and any
 * problem in the SiteListUpdate that UpdateSiteList returns. Only for a list newer than
 * currentDate does it keep the current list's bytes as the PreviousListSuffix copy. An ECANCELED
 * error is not reported as a write failure, so whatever approve set stays as it is. DescribeUpdate
 * turns the result into one line for the user.
 */
#include "SiteListUpdate.h"

#include "GrabMessages.h"
#include "GrabRun.h"
#include "SiteList.h"

#include "platform/ReplaceWhole.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Result stays at its Failed default, so DescribeUpdate reports the problem.
SiteListUpdate failed(std::string problem) {
    SiteListUpdate update;
    update.Problem = std::move(problem);
    return update;
}

// The list as it is now, for the copy kept beside the new one; none when
// there is no list yet.
std::optional<std::string> currentBytes(const fs::path& list, std::string& problem) {
    // The error_code overloads do not throw; a list whose existence cannot be checked counts as
    // absent.
    std::error_code error;
    if (!fs::exists(list, error))
        return std::nullopt;
    // A list larger than DefaultMaxReplyBytes, or one whose size cannot be read, is refused rather
    // than copied.
    if (fs::file_size(list, error) > DefaultMaxReplyBytes || error) {
        problem = "the current list \"" + list.string() + "\" cannot be kept as a copy";
        return std::nullopt;
    }
    std::ifstream file(list, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Loads the written list as start-up would and judges it; keeps the current
// list's copy when the written one is to take its place.
bool approve(const fs::path& written, const fs::path& list, TDateTime currentDate,
             SiteListUpdate& update) {
    SiteCatalogue catalogue;
    try {
        // A list made for a newer program, or one the loader throws on, is refused with Result
        // still Failed.
        if (LoadSiteList(written.string(), catalogue, update.Date) ==
            SiteListLoad::ForNewerProgram) {
            update.Problem = NewerSiteListMessage;
            return false;
        }
    } catch (const std::exception& error) {
        update.Problem = std::string("the downloaded list cannot be read: ") + error.what();
        return false;
    }
    update.Sites = catalogue.count();
    // A list that loads but holds no site never replaces the current one.
    if (update.Sites == 0) {
        update.Problem = "the downloaded list holds no site";
        return false;
    }
    // Equal dates count as current: a download dated exactly currentDate gives AlreadyCurrent with
    // Problem empty.
    if (update.Date <= currentDate) {
        update.Result = SiteListUpdateResult::AlreadyCurrent;
        return false;
    }
    // currentBytes writes Problem only on failure, so a non-empty Problem means the copy cannot be
    // made.
    std::optional<std::string> current = currentBytes(list, update.Problem);
    if (!update.Problem.empty())
        return false;
    if (current) {
        fs::path copy = list.string() + PreviousListSuffix;
        // The copy is written before approve allows the replacement.
        if (int error = platform::replaceWhole(copy, *current); error != 0) {
            update.Problem = "cannot keep \"" + copy.string() + "\": " + std::strerror(error);
            return false;
        }
    }
    return true;
}

} // namespace

SiteListUpdate UpdateSiteList(const std::string& source, const std::string& listPath,
                              TDateTime currentDate, const PageFetch& fetch) {
    PageReply reply = fetch(source);
    // In the words the tree uses for a page.
    if (std::string problem = ReplyProblem(reply); !problem.empty())
        return failed("cannot download " + source + ": " + problem);
    SiteListUpdate update;
    const fs::path list = listPath;
    // update is captured by reference, so what approve records is seen here after the call.
    int error = platform::replaceWholeIf(list, reply.Body, [&](const fs::path& written) {
        return approve(written, list, currentDate, update);
    });
    if (error == 0)
        update.Result = SiteListUpdateResult::Updated;
    else if (error != ECANCELED)
        update.Problem = "cannot write \"" + listPath + "\": " + std::strerror(error);
    return update;
}

std::string DescribeUpdate(const SiteListUpdate& update) {
    switch (update.Result) {
    case SiteListUpdateResult::Updated:
        // One site gives "1 site.", three give "3 sites.".
        return "The site list is updated to " + IsoDate(update.Date) + ": " +
               std::to_string(update.Sites) + (update.Sites == 1 ? " site." : " sites.");
    case SiteListUpdateResult::AlreadyCurrent:
        return "The site list is up to date: the newest is dated " + IsoDate(update.Date) + ".";
    case SiteListUpdateResult::Failed:
        break;
    }
    return "The site list is not updated: " + update.Problem + ". The current list is kept.";
}

} // namespace kestrel
