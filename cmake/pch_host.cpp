// Hosts the shared precompiled headers; it compiles to nothing.
