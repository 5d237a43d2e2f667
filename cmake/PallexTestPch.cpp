// The owner of the test programs' precompiled header (cmake/PallexTesting.cmake); no code.
