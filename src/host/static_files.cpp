/*
 * Answers a request for a static file in two stages. `safe_relative_path` first judges the text of
 * the path without touching the disk; `serve_static_file` then resolves links and checks that the
 * result still lies under the folder. Both stages are needed, since a path made of plain names can
 * still lead outside through a symbolic link. Failures become a 403 or 404 reply rather than an
 * exception for the cases handled here.
 */
#include "host/static_files.hpp"

#include <map>
#include <system_error>

#include "platform/files.hpp"

namespace kelvoran_trading::host {

namespace {

bool plain_segment(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;  // ".", "..", hidden files
  for (const char character : segment) {
    const auto byte = static_cast<unsigned char>(character);
    // The colon is refused as well, since on some systems it introduces a drive or a stream name.
    if (byte < 0x20 || byte == 0x7f || character == '\\' || character == ':') return false;
  }
  return true;
}

bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  // Compares whole path components, not characters: from /srv/web, the file /srv/web/js/a.js gives
  // js/a.js, while /srv/web2/a.js gives ../web2/a.js and is refused. Both paths must already be
  // resolved, as this step does not look at the disk.
  const std::filesystem::path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

std::optional<std::filesystem::path> safe_relative_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  std::string_view rest = request_path.substr(1);
  if (rest.empty()) return std::filesystem::path("index.html");
  std::filesystem::path relative;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // An empty segment is refused too, so "/js/" and "/js//a.js" both fail.
    if (!plain_segment(segment)) return std::nullopt;
    relative /= std::string(segment);
    // Must come before the next step: adding 1 to npos wraps to 0, and the last segment would be
    // read again without end.
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return relative;
}

StaticReply serve_static_file(const std::filesystem::path& folder, std::string_view request_path) {
  const std::optional<std::filesystem::path> relative = safe_relative_path(request_path);
  if (!relative) return {403, "text/plain; charset=utf-8", "acces refuse"};
  std::error_code error;
  // The folder is resolved as well, because a link in its own path would otherwise make every
  // resolved file seem to lie outside it.
  const std::filesystem::path root = std::filesystem::canonical(folder, error);
  if (error) return {404, "text/plain; charset=utf-8", "introuvable"};
  // The weak form accepts a path whose end does not exist, so a missing file gets as far as the
  // 404 below instead of counting as an error here.
  const std::filesystem::path file = std::filesystem::weakly_canonical(root / *relative, error);
  if (error || !lies_inside(file, root)) return {403, "text/plain; charset=utf-8", "acces refuse"};
  if (!std::filesystem::is_regular_file(file, error)) {
    return {404, "text/plain; charset=utf-8", "introuvable"};
  }
  // The file may vanish or prove unreadable after the check above; that too is answered with 404.
  try {
    return {200, content_type_for(file), platform::read_file(file)};
  } catch (const std::exception&) {
    return {404, "text/plain; charset=utf-8", "introuvable"};
  }
}

std::string content_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},     {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},              {".map", "application/json"},
      {".svg", "image/svg+xml"},                  {".png", "image/png"},
      {".ico", "image/x-icon"},                   {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The match is case-sensitive, so "page.HTML" gets the generic binary type, as does a name
  // without an extension.
  const auto found = types.find(file.extension().string());
  return found != types.end() ? found->second : "application/octet-stream";
}

}  // namespace kelvoran_trading::host
