#pragma once
// One libcurl transfer that can be ended from outside at any point (connecting, logging in,
// waiting for a reply, transferring): the caller's test runs at least every tenth of a second.
#include <curl/curl.h>

#include <functional>

// Runs the transfer of easy on multi (which keeps the connection for the next transfer). When
// goOn returns false the transfer ends with CURLE_ABORTED_BY_CALLBACK.
CURLcode CurlPerform(CURLM* multi, CURL* easy, const std::function<bool()>& goOn);
