# Sourced by the scripts that build as a Debian package is built: sets the
# array debian_flags to the CMake arguments that give the compiler and the
# linker what dpkg-buildflags gives with every hardening feature on (fortified
# functions, the stack protector, read-only relocations bound at start-up),
# and the build paths below ROOT written as "." in what is compiled.
#   debian_build_flags ROOT
# CMake passes no CPPFLAGS to the compiler, so they go first in the C++
# flags. Their -O2 comes before the build type's -O3, which wins; the
# project's own -ffp-contract=off comes after them all.
debian_build_flags() {
  local cppflags cxxflags ldflags map
  # dpkg-buildflags maps the folder it runs in only when its path has no
  # white space, and a folder named differently would then give different
  # debugging data, hence a different build ID in the stripped programs.
  # So the map is made here, for every path, quoted for the shell that the
  # build's makefiles run the compiler in.
  local options="hardening=+all reproducible=-fixfilepath"
  cppflags=$(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get CXXFLAGS)
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get LDFLAGS)
  map=$(cd "$1" && printf %q "$PWD")
  debian_flags=(-DCMAKE_CXX_FLAGS="$cppflags $cxxflags -ffile-prefix-map=$map=." -DCMAKE_EXE_LINKER_FLAGS="$ldflags")
}
