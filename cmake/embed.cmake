# cmake -DIN=<file> -DOUT=<cpp> -DNS=<namespace> -DFUNC=<name> -P embed.cmake
# Writes a C++ file whose function returns the bytes of IN.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUT}" "#include <string_view>\nnamespace ${NS} {\nstd::string_view ${FUNC}() {\n  static const char data[] = {${body}};\n  return std::string_view(data, sizeof data);\n}\n}  // namespace ${NS}\n")
