# Packs the VS Code extension as a .vsix (a zip that `code --install-extension` takes), offline:
# the extension's files, the packages package-lock.json lists as its own dependencies (not the
# development ones) copied from the node_modules that `npm ci` made, and any executables given,
# in the extension's bin folder, where extension.js looks for marlun-lsp first.
#   cmake -DSOURCE=<editors/vscode> -DOUT=<file.vsix> -DSTAGE=<empty folder to build in>
#         [-DBINARIES=<a|b>] [-DPLATFORM=<win32-x64>] -P vsix.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS ${SOURCE}/node_modules)
  message(FATAL_ERROR "${SOURCE}/node_modules is missing: run npm ci in ${SOURCE}")
endif()
file(REMOVE_RECURSE ${STAGE})
set(extension ${STAGE}/extension)
file(MAKE_DIRECTORY ${extension})
file(COPY ${SOURCE}/package.json ${SOURCE}/extension.js ${SOURCE}/language-configuration.json
          ${SOURCE}/syntaxes DESTINATION ${extension})

file(READ ${SOURCE}/package-lock.json lock)
string(JSON count LENGTH "${lock}" packages)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name MEMBER "${lock}" packages ${index})
  if(NOT name MATCHES "^node_modules/")
    continue()
  endif()
  string(JSON dev ERROR_VARIABLE no_dev GET "${lock}" packages ${name} dev)
  if(dev)
    continue()
  endif()
  if(NOT EXISTS ${SOURCE}/${name}/package.json)
    message(FATAL_ERROR "${SOURCE}/${name} is missing: run npm ci in ${SOURCE}")
  endif()
  # Each package without the packages nested in it: those come by their own entries.
  get_filename_component(parent ${extension}/${name} DIRECTORY)
  file(COPY ${SOURCE}/${name} DESTINATION ${parent} PATTERN node_modules EXCLUDE)
endforeach()
string(REPLACE "|" ";" BINARIES "${BINARIES}")
if(BINARIES)
  file(COPY ${BINARIES} DESTINATION ${extension}/bin)
endif()

file(READ ${SOURCE}/package.json package)
string(JSON version GET "${package}" version)
string(JSON publisher GET "${package}" publisher)
string(JSON id GET "${package}" name)
string(JSON display GET "${package}" displayName)
string(JSON description GET "${package}" description)
string(JSON engine GET "${package}" engines vscode)
set(target "")
if(PLATFORM)
  set(target " TargetPlatform=\"${PLATFORM}\"")
endif()
file(WRITE ${STAGE}/extension.vsixmanifest
"<?xml version=\"1.0\" encoding=\"utf-8\"?>
<PackageManifest Version=\"2.0.0\" xmlns=\"http://schemas.microsoft.com/developer/vsx-schema/2011\" xmlns:d=\"http://schemas.microsoft.com/developer/vsx-schema-design/2011\">
  <Metadata>
    <Identity Language=\"en-US\" Id=\"${id}\" Version=\"${version}\" Publisher=\"${publisher}\"${target}/>
    <DisplayName>${display}</DisplayName>
    <Description xml:space=\"preserve\">${description}</Description>
    <Categories>Programming Languages</Categories>
    <GalleryFlags>Public</GalleryFlags>
    <Properties>
      <Property Id=\"Microsoft.VisualStudio.Code.Engine\" Value=\"${engine}\"/>
      <Property Id=\"Microsoft.VisualStudio.Code.ExtensionDependencies\" Value=\"\"/>
      <Property Id=\"Microsoft.VisualStudio.Code.ExtensionPack\" Value=\"\"/>
      <Property Id=\"Microsoft.VisualStudio.Code.ExtensionKind\" Value=\"workspace\"/>
    </Properties>
  </Metadata>
  <Installation>
    <InstallationTarget Id=\"Microsoft.VisualStudio.Code\"/>
  </Installation>
  <Dependencies/>
  <Assets>
    <Asset Type=\"Microsoft.VisualStudio.Code.Manifest\" Path=\"extension/package.json\" Addressable=\"true\"/>
  </Assets>
</PackageManifest>
")

# The content type of every file name ending the package holds.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
set(types "")
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  string(REGEX MATCH "\\.[^.]+$" ending "${name}")
  string(TOLOWER "${ending}" ending)
  if(ending STREQUAL "" OR ending IN_LIST types)
    continue()
  endif()
  list(APPEND types ${ending})
endforeach()
list(SORT types)
set(defaults "")
foreach(ending ${types})
  if(ending STREQUAL ".json")
    set(type application/json)
  elseif(ending STREQUAL ".js")
    set(type application/javascript)
  elseif(ending STREQUAL ".md")
    set(type text/markdown)
  elseif(ending STREQUAL ".vsixmanifest" OR ending STREQUAL ".xml")
    set(type text/xml)
  elseif(ending STREQUAL ".exe")
    set(type application/x-msdownload)
  else()
    set(type application/octet-stream)
  endif()
  string(APPEND defaults "<Default Extension=\"${ending}\" ContentType=\"${type}\"/>")
endforeach()
file(WRITE "${STAGE}/[Content_Types].xml"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">${defaults}</Types>\n")

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
get_filename_component(out ${OUT} ABSOLUTE)
file(REMOVE ${out})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${out} --format=zip -- ${files}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "could not pack ${out}")
endif()
