# cmake -DTTL=<dsp.ttl> -DFROM=<name> -DTO=<name> -P RenameLv2Plugin.cmake
# Gives the plug-in described in TTL the name TO where JUCE's manifest writer named it FROM.
# Fails when the description names no plug-in FROM: a changed writer must not go unnoticed.
file(READ "${TTL}" description)
set(written "doap:name \"${FROM}\"")
string(FIND "${description}" "${written}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${TTL} names no plug-in \"${FROM}\"")
endif()
string(REPLACE "${written}" "doap:name \"${TO}\"" description "${description}")
file(WRITE "${TTL}" "${description}")
