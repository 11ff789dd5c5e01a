// Which PROJ the package was built with and runs with, whether it can download
// grids, and where this call's settings find the library's files.
#include <proj.h>

#include <string>

#include "Cartex.h"
#include "os.h"
#include "pj_context.h"
#include "proj_version.h"

namespace {

#if defined(CARTEX_HAVE_CURL) && CARTEX_PROJ_AT_LEAST(7, 0)
const bool kDownloadsBuilt = true;
#else
const bool kDownloadsBuilt = false;
#endif

#if defined(CARTEX_HAVE_CURL)
const bool kCurlBuilt = true;
#else
const bool kCurlBuilt = false;
#endif

// The folders of a list joined by the system's separator.
Rcpp::CharacterVector splitFolders(const char* list) {
  Rcpp::CharacterVector folders;
  if (list == nullptr || list[0] == '\0') return folders;
  const std::string text(list);
  for (size_t start = 0;;) {
    const size_t end = text.find(os::kFolderSeparator, start);
    folders.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

}  // namespace

Rcpp::List pjlibrary() {
  pjclassic::refreshContext();
  PJ_CONTEXT* ctx = pjclassic::context();
  const PJ_INFO info = proj_info();
  const char* database = proj_context_get_database_path(ctx);
  return Rcpp::List::create(
      Rcpp::Named("proj_built") = std::to_string(PROJ_VERSION_MAJOR) + "." +
                                  std::to_string(PROJ_VERSION_MINOR) + "." +
                                  std::to_string(PROJ_VERSION_PATCH),
      Rcpp::Named("proj_running") = std::string(info.version),
      Rcpp::Named("curl") = kCurlBuilt, Rcpp::Named("downloads") = kDownloadsBuilt,
      Rcpp::Named("database") = database != nullptr ? Rcpp::String(database)
                                                    : Rcpp::String(NA_STRING),
      Rcpp::Named("folders") = splitFolders(info.searchpath));
}
