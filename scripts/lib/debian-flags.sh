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
  local cppflags cxxflags ldflags
  # dpkg-buildflags maps the folder it runs in.
  cppflags=$(cd "$1" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(cd "$1" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  ldflags=$(cd "$1" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  debian_flags=(-DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags")
}
