// Compiles the libraries' shared precompiled header; nothing else.
