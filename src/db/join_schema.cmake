# Joins the libraries' schema fragments (FRAGMENTS, separated by "|") into OUTPUT, each under a
# line naming its file relative to ROOT.
string(REPLACE "|" ";" fragments "${FRAGMENTS}")
set(joined "")
foreach(fragment IN LISTS fragments)
  file(READ "${fragment}" text)
  file(RELATIVE_PATH name "${ROOT}" "${fragment}")
  string(APPEND joined "-- ${name}\n" "${text}" "\n")
endforeach()
file(WRITE "${OUTPUT}" "${joined}")
