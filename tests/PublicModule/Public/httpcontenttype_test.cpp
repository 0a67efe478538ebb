// The one content-type rule of both HTTP stacks: what a body is by its
// Content-Type value.
#include <gtest/gtest.h>

#include "httpcontenttype.h"

// Each row goes through httpcontent::bodyForm, and a mismatch prints its Content-Type, so a
// failing row names itself and the remaining rows still run.
TEST(HttpContentType, BodyFormTable)
{
    using F = httpcontent::BodyForm;
    struct Case
    {
        QByteArray type;
        F form;
    };
    // The rows fix the rule: case and surrounding spaces or tabs are ignored, no charset means
    // Json, any other charset (empty, utf-16, or a repeat that ends in latin1) is JsonNotUtf8, and
    // near misses such as jsonp, json-patch+json, a comma list or a bare "json" are Bytes.
    const Case cases[] = {
        {"application/json", F::Json},
        {"Application/JSON", F::Json},
        {"application/json; charset=utf-8", F::Json},
        {"application/json;charset=UTF-8", F::Json},
        {"application/json; charset=\"utf-8\"", F::Json},
        {"application/json; charset=utf8", F::Json},
        {"application/json; version=2", F::Json},
        {" application/json ", F::Json},
        {"application/json; charset=iso-8859-1", F::JsonNotUtf8},
        {"application/json; charset=GBK", F::JsonNotUtf8},
        {"application/json; charset=", F::JsonNotUtf8},
        {"", F::Bytes},
        {"application/jsonp", F::Bytes},
        {"application/json-patch+json", F::Bytes},
        {"application/x-www-form-urlencoded", F::Bytes},
        {"multipart/form-data; boundary=x", F::Bytes},
        {"text/plain", F::Bytes},
        {"text/plain; a=application/json", F::Bytes},
        {"application", F::Bytes},
        {"\tapplication/json\t;\tcharset=UTF-8", F::Json},
        {"application/json;;charset=utf-8", F::Json},
        {"application/json; Charset=\"UTF-8\"", F::Json},
        {"application/json; charset=utf-16", F::JsonNotUtf8},
        {"application/json; charset=utf-8; charset=latin1", F::JsonNotUtf8},
        {"application/json,text/plain", F::Bytes},
        {"json", F::Bytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(httpcontent::bodyForm(c.type), c.form) << c.type.constData();
}

