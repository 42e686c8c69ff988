/*
 * Returns the version and build date texts fixed at build time and joins them into one version
 * line.
 */
#include "Version.h"

#include "VersionData.h"

namespace quorlan {

const char* VersionText() {
    return QUORLAN_VERSION_TEXT;
}

const char* BuildDateText() {
    return QUORLAN_BUILD_DATE_TEXT;
}

std::string VersionLine(const std::string& program) {
    return program + " " + VersionText() + " (built " + BuildDateText() + ")";
}

}  // namespace quorlan
