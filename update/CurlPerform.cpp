/*
 * Drives a single easy handle through a multi handle, so the loop can stop between rounds of work.
 * Each round does pending work and drains finished-transfer messages. Then the caller's goOn is
 * asked, and the loop waits at most 100 ms for activity. The easy handle is always detached again,
 * so the same multi can run the next transfer.
 */
#include "CurlPerform.h"

CURLcode CurlPerform(CURLM* multi, CURL* easy, const std::function<bool()>& goOn) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_GOT_NOTHING; // until libcurl says how the transfer ended
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        // running falling to 0 without a DONE message for easy leaves CURLE_GOT_NOTHING as the
        // result.
        if (done || running == 0)
            break;
        if (!goOn()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}
