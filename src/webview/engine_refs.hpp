// How the engine's own reference-counted types are counted, for RefPtr (core/ref_ptr.hpp).
#pragma once
#include <webkit2/webkit2.h>

#include "core/ref_ptr.hpp"

namespace bc {

BC_REF_COUNTING(WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref);
BC_REF_COUNTING(WebKitScriptMessageReply, webkit_script_message_reply_ref,
                webkit_script_message_reply_unref);
BC_REF_COUNTING(WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref);
BC_REF_COUNTING(SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref);

}  // namespace bc
