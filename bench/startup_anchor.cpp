// The anchor of the start-up figures: a bare C++ program linked with libcurl.
#include <curl/curl.h>

int main() { curl_global_init(0); }
