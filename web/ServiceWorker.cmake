# Writes the service worker from its template (cmake -P): @SITE_FILES@ becomes the list of the
# site's files beside it and @CACHE_NAME@ a name made of the hash of their bytes, so that every
# build whose files differ caches them anew and the worker of the old build gives way.
# -DTEMPLATE=sw.js.in -DOUTPUT=sw.js -DFILES=path|path|...
string(REPLACE "|" ";" FILES "${FILES}")
set(hashes "")
set(names "\"./\"")
foreach(path IN LISTS FILES)
  file(SHA256 ${path} hash)
  get_filename_component(name ${path} NAME)
  string(APPEND hashes "${name} ${hash}\n")
  string(APPEND names ", \"${name}\"")
endforeach()
string(SHA256 site_hash "${hashes}")
string(SUBSTRING ${site_hash} 0 16 site_hash)
set(CACHE_NAME "pyrelux-${site_hash}")
set(SITE_FILES "${names}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
