# The hardening that Debian gives every package (dpkg-buildflags with hardening=+all), for
# every build: the program reads untrusted markup of up to 128 million characters with
# hand-written scanners. Each flag is used only where the compiler and linker take it.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(NUVRA_HARDEN "Build with Debian's hardening flags" ON)
if(NOT NUVRA_HARDEN)
  return()
endif()

# Sanitizers replace the fortified functions and check the stack themselves.
set(nuvra_sanitizing OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(nuvra_sanitizing ON)
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat)
  string(MAKE_C_IDENTIFIER "NUVRA_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()
# Without -Wformat the compiler ignores it, and says so, which the check takes for a refusal.
set(CMAKE_REQUIRED_FLAGS -Wformat)
check_cxx_compiler_flag(-Werror=format-security NUVRA_HAS_format_security)
unset(CMAKE_REQUIRED_FLAGS)
if(NUVRA_HAS_format_security)
  add_compile_options(-Werror=format-security)
endif()

# _FORTIFY_SOURCE needs optimisation, and a debug build has none. A compiler that defines it
# itself would warn of a second definition.
if(NOT nuvra_sanitizing)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

foreach(flag -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "NUVRA_HAS${flag}" var)
  check_linker_flag(CXX ${flag} ${var})
  if(${var})
    add_link_options(${flag})
  endif()
endforeach()
