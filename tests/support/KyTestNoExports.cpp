// A shared library without the server exports, for the tests of a broken registration.
int KyTestNoExportsMarker() {
    return 0;
}
