/*
 * Adapts calls that fill a buffer or fetch rows through a callback to whole values: a fresh string
 * returned, a finished vector passed in.
 */
#include "reference/simple_forms.h"

#include "json/json_encode.h"
#include "output/jsonl_writer.h"
#include "text/normalize.h"

namespace ks {

std::string normalizeText(std::string_view value) {
  std::string out;
  normalizeTextInto(value, out);
  return out;
}

Status writeJSONLines(const std::string& path, const std::vector<Value>& rows) {
  return writeJSONLines(path, rows.size(), [&rows](std::string& out, size_t i) { return appendJSON(out, rows[i]); });
}

}  // namespace ks
