<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<!-- A catalogue for the tests only: it shows that a .ts file built by the
     test's CMake rule is found for a German locale and used by the windows. -->
<context>
    <name>quorlin::shell::MDI</name>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Suchen</translation>
    </message>
</context>
</TS>
