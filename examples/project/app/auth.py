"""Bearer token check, run before every handler."""
import hmac

from app.errors import Unauthorized


def verify_token(request):
    header = request.headers.get("Authorization", "")
    scheme, _, token = header.partition(" ")
    if scheme != "Bearer" or not hmac.compare_digest(token, request.app.secret):
        raise Unauthorized("missing or invalid bearer token")
