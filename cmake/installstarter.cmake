# Install-time half of the door's install: the door's directory, and the starter files
# copied only where the sysop has no file of that name yet. Run by `cmake --install`
# with KIVADO_STARTER set to the folder of starter files.
#
# The door matches file names without regard to case, so a sysop's INTRO.ZOL is the
# door's intro.zol: a starter file is kept back when any case variant of its name is
# there, else the door would read the new file and no longer see the sysop's own.

set(kivado_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# A new door directory is closed to other users: it will hold unsold IDs. An existing
# one keeps the owner, group and mode the sysop gave it.
if(NOT IS_DIRECTORY "${kivado_dir}")
  file(MAKE_DIRECTORY "${kivado_dir}")
  file(CHMOD "${kivado_dir}" DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE)
  message(STATUS "Created: ${kivado_dir} (mode 0770)")
endif()

file(GLOB kivado_have RELATIVE "${kivado_dir}" "${kivado_dir}/*")
set(kivado_have_lower "")
foreach(name IN LISTS kivado_have)
  string(TOLOWER "${name}" lower)
  list(APPEND kivado_have_lower "${lower}")
endforeach()

file(GLOB kivado_starter RELATIVE "${KIVADO_STARTER}" "${KIVADO_STARTER}/*")
list(SORT kivado_starter)
foreach(name IN LISTS kivado_starter)
  string(TOLOWER "${name}" lower)
  list(FIND kivado_have_lower "${lower}" at)
  if(at GREATER -1)
    list(GET kivado_have ${at} theirs)
    message(STATUS "Kept: ${kivado_dir}/${theirs} (yours; the starter ${name} is not installed)")
  else()
    # file(INSTALL) puts DESTDIR before the destination itself.
    file(INSTALL "${KIVADO_STARTER}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE)
  endif()
endforeach()
